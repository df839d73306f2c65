// axis_contact.cpp - sweeps of the cutter and of cones along a direction. Each facet is turned
// into the sweep's own frame, in which the motion points straight down and the tip stands at P
// at height 0; there the first touch of the moving cutter is its resting height on the facet,
// which the drop cutter answers exactly for the ball, the flat end mill and the torus.
#include "model/axis_contact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

#include "framework/work_progress.h"
#include "geometry/vec.h"
#include "model/drop_cutter.h"
#include "model/point_drop.h"
#include "model/profile_sample.h"

namespace {

constexpr double kEps = 0.00001;
constexpr double kNone = -std::numeric_limits<double>::infinity();

// The sweep in progress: P, D, S, L and the frame (u, v, w) with w = -D, the cutter's axis.
struct SweepFrame {
  Point3D p{0, 0, 0};
  Point3D d{0, 0, -1};
  Point3D s{0, 0, 0};
  Point3D u{1, 0, 0};
  Point3D v{0, 1, 0};
  Point3D w{0, 0, 1};
  double length = 0;
};

struct ContactState {
  int strictTris = 0;
  int strictQuads = 0;
  double ipolAngle = 0;  // radians
  int ipolCheck = 0;
};

SweepFrame sweep;
ContactState contactState;
ContactIpolLimitsFn ipolLimitsFn = nullptr;

// X in the sweep frame: origin P, axes u, v, w.
Point3D toLocal(const Point3D& x) {
  const Point3D y = vecSub(x, sweep.p);
  return Point3D{vecDot(y, sweep.u), vecDot(y, sweep.v), vecDot(y, sweep.w)};
}

Point3D toWorld(const Point3D& c) {
  return vecAdd(sweep.p, vecAdd(vecScale(c.x, sweep.u),
                                vecAdd(vecScale(c.y, sweep.v), vecScale(c.z, sweep.w))));
}

bool cutterTouches(const CutterShape& c) {
  return c.type == kCutterBall || c.type == kCutterFlat || c.type == kCutterTorus;
}

// Height of the cutter's reference point above its tip: the ball's centre, the torus' tube plane.
double tipOffset(const CutterShape& c) {
  if (c.type == kCutterBall) return c.radius;
  if (c.type == kCutterTorus) return c.cornerRadius;
  return 0.0;
}

// Resting height of the tip of a cutter standing on the local triangle (axis +z through the
// origin), with the touched point; false when the cutter misses it. The triangle is dropped onto
// relative to its own top, so that the drop's start stays within its working range.
bool restOnLocal(const Tri3D& local, const CutterShape& cutter, double* tip, Point3D* touched,
                 int* result) {
  double top = local.v[0].z, low = local.v[0].z;
  for (int k = 1; k < 3; ++k) {
    top = std::max(top, local.v[k].z);
    low = std::min(low, local.v[k].z);
  }
  Tri3D t = local;
  for (Point3D& q : t.v) q.z -= top;
  const double reach = std::max({cutter.radius, cutter.cornerRadius, 0.0});
  const Point3D axis{0.0, 0.0, reach + 1.0};
  double best = (low - top) - reach - 1.0;
  Point3D c{0, 0, 0};
  int kind = 0;
  const int r = dropToolOnTri(t, axis, cutter, &best, &c, &kind);
  if (r == 0) return false;
  *tip = best - tipOffset(cutter) + top;
  c.z += top;
  *touched = c;
  *result = r;
  return true;
}

// A facet set: the model's own facets or a sub-model's.
struct FacetSet {
  int type;
  const Tri3List* tris;
  const QuadFacet* quads;
  int count;
  const Point3D* fmin;
  const Point3D* fmax;
  const CutterShape* cutter;
};

// The model's own facets read as the given facet type.
FacetSet ownSet(const SurfaceModel* m, int type) {
  const int n = type == 4 ? m->quadCount : (m->triangles != nullptr ? m->triangles->count : 0);
  return FacetSet{type, m->triangles, m->quads, n, m->facetMin, m->facetMax, m->cutter};
}
FacetSet ownSet(const SurfaceModel* m) { return ownSet(m, m->facetType == 4 ? 4 : 3); }

FacetSet subSet(const SubModel* s) {
  const int n =
      s->facetType == 4 ? s->quadCount : (s->triangles != nullptr ? s->triangles->count : 0);
  return FacetSet{s->facetType, s->triangles, s->quads, n, s->facetMin, s->facetMax, &s->cutter};
}

bool setUsable(const FacetSet& f) {
  if (f.count <= 0) return false;
  if (f.type == 4) return f.quads != nullptr;
  return f.tris != nullptr && f.tris->items != nullptr;
}

// L + t of facet i under the current sweep (kNone without contact), with the touched point.
double facetLift(const FacetSet& f, int i, const CutterShape& cutter, Point3D* touched) {
  SweepContact rec;
  if (f.type == 4) {
    double best = -sweep.length;
    Point3D c = sweep.p;
    if (contactQuadFacet(f.quads[i], cutter, &best, &c) == 0) return kNone;
    *touched = c;
    return best + sweep.length;
  }
  rec = contactSweepRecord(f.tris->items[i], cutter);
  if (contactTriFacet(&rec, cutter) == 0 || !(rec.best > -sweep.length)) return kNone;
  *touched = rec.contact;
  return rec.best + sweep.length;
}

// Plan box of the sweep grown by r.
struct PlanBox {
  double x0, y0, x1, y1;
};
PlanBox sweepBox(double r) {
  return PlanBox{std::min(sweep.s.x, sweep.p.x) - r, std::min(sweep.s.y, sweep.p.y) - r,
                 std::max(sweep.s.x, sweep.p.x) + r, std::max(sweep.s.y, sweep.p.y) + r};
}
bool boxMisses(const FacetSet& f, int i, const PlanBox& b) {
  if (f.fmin == nullptr || f.fmax == nullptr) return false;
  return f.fmax[i].x < b.x0 || f.fmin[i].x > b.x1 || f.fmax[i].y < b.y0 || f.fmin[i].y > b.y1;
}

// The running answer of a sweep.
struct SweepBest {
  double lift = 0;
  Point3D contact{0, 0, 0};
  int found = 0;
};

// What the scan of one set does with each facet's lift: the sweep keeps the largest, the first
// contact search stops at the first that reaches its threshold.
enum class ScanMode { Best, First };

// Scans candidate facets of one set. stopBelow: the scan ends at the first facet whose top lies
// below it (-inf: never). Returns true when a First scan found its facet.
// One candidate facet i of a scan (below its stop): true when a First scan found its facet.
bool scanFacet(const FacetSet& f, int i, const CutterShape& cutter, const PlanBox& box,
               ScanMode mode, double threshold, SweepBest* best) {
  if (boxMisses(f, i, box)) return false;
  Point3D touched = sweep.p;
  const double lift = facetLift(f, i, cutter, &touched);
  if (!(lift >= kContactMinLift)) return false;
  if (mode == ScanMode::First) {
    if (!(lift >= threshold)) return false;
    best->found = 1;
    best->lift = lift;
    best->contact = touched;
    return true;
  }
  best->found = 1;
  if (lift > best->lift) {
    best->lift = lift;
    best->contact = touched;
  }
  return false;
}

bool scanSet(const FacetSet& f, const std::int32_t* facets, int count, const CutterShape& cutter,
             double stopBelow, ScanMode mode, double threshold, SweepBest* best) {
  if (!setUsable(f) || !cutterTouches(cutter)) return false;
  const PlanBox box = sweepBox(cutter.radius);
  const int n = facets != nullptr ? count : f.count;
  for (int k = 0; k < n; ++k) {
    const int i = facets != nullptr ? facets[k] : k;
    if (i < 0 || i >= f.count) continue;
    if (f.fmax != nullptr && f.fmax[i].z < stopBelow) break;
    if (scanFacet(f, i, cutter, box, mode, threshold, best)) return true;
  }
  return false;
}

// The early stop of a downward sweep of the model's own facets.
double ownStopBelow(const CutterShape& cutter) {
  if (!(sweep.d.z < -kEps)) return kNone;
  if (cutter.type == kCutterFlat && std::fabs(sweep.d.x) < kEps && std::fabs(sweep.d.y) < kEps) {
    return sweep.p.z + kEps;
  }
  return sweep.p.z - cutter.radius + kEps;
}

bool sweepArgsOk(const SurfaceModel* model, const Point3D& p, const Point3D& d, double length) {
  return model != nullptr && model->cutter != nullptr && contactSweepBegin(p, d, length) == 1;
}

// The sweep of one facet type, with or without the sub-models.
int dropTyped(const SurfaceModel* model, int type, bool withSubs, const std::int32_t* facets,
              int count, const Point3D& p, const Point3D& d, double length, double* lift,
              Point3D* contact) {
  if (lift == nullptr || contact == nullptr) return -1;
  *lift = 0.0;
  *contact = p;
  if (!sweepArgsOk(model, p, d, length)) return -1;
  const FacetSet own = ownSet(model, type);
  SweepBest best;
  scanSet(own, facets, count, *model->cutter, ownStopBelow(*model->cutter), ScanMode::Best, 0.0,
          &best);
  if (withSubs) {
    for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
      scanSet(subSet(s), nullptr, 0, s->cutter, kNone, ScanMode::Best, 0.0, &best);
    }
  }
  if (best.found == 0) return 0;
  *lift = best.lift;
  *contact = best.contact;
  return 1;
}

int firstTyped(const SurfaceModel* model, int type, const std::int32_t* facets, int count,
               const Point3D& p, const Point3D& d, double length, Point3D* contact) {
  if (contact == nullptr) return -1;
  *contact = p;
  if (!sweepArgsOk(model, p, d, length)) return -1;
  const FacetSet own = ownSet(model, type);
  SweepBest best;
  if (!scanSet(own, facets, count, *model->cutter, ownStopBelow(*model->cutter), ScanMode::First,
               model->tolerance, &best)) {
    return 0;
  }
  *contact = best.contact;
  return 1;
}

// The candidate list of a cell; a cell without indices lists none (a null list would mean all).
const std::int32_t kNoCandidates[1] = {-1};
const std::int32_t* cellList(const TriangleGridCell* cell) {
  if (cell == nullptr) return nullptr;
  return cell->indices != nullptr ? cell->indices : kNoCandidates;
}
int cellCount(const TriangleGridCell* cell) {
  return cell != nullptr && cell->indices != nullptr ? cell->count : 0;
}

// Candidates of a grid: the cell at P + s a in plan, s = sin(maxTilt) L / 2.
const TriangleGridCell* axisCell(const TriangleGrid* grid, const Point3D& p, const Point3D& a,
                                 double length, double maxTilt) {
  if (grid == nullptr) return nullptr;
  const double s = std::sin(maxTilt) * length / 2.0;
  return triGridCell(grid, p.x + s * a.x, p.y + s * a.y);
}

int checkTyped(const SurfaceModel* model, int type, const Point3D& p, const Point3D& axis,
               double length, const TriangleGrid* grid, double maxTilt) {
  if (model == nullptr) return kContactFailed;
  workProgressTick();  // a pose checked, for the host's live line
  const Point3D d = vecScale(-1.0, axis);
  const TriangleGridCell* cell = axisCell(grid, p, axis, length, maxTilt);
  const std::int32_t* facets = cellList(cell);
  const int count = cellCount(cell);
  double lift = 0.0;
  Point3D k;
  const int r =
      dropTyped(model, type, model->subModels != nullptr, facets, count, p, d, length, &lift, &k);
  if (r < 0) return kContactFailed;
  if (r == 0 || lift < model->tolerance) return kContactFree;
  const int strict = type == 4 ? contactState.strictQuads : contactState.strictTris;
  if (strict == 0 && vecDot(vecSub(k, p), sweep.d) > -kEps) return kContactFree;
  return kContactHit;
}

// ---- cones ------------------------------------------------------------------------------------

struct Cone {
  double r0, r1, h0, h1;
  bool trueCone;
  double slope;  // (h1 - h0) / (r1 - r0) of a true cone
  int caps;
};

// L + t of a local point against the cone's slanted part (kNone beyond its reach).
double conePointLift(const Point3D& q, const Cone& c) {
  const double o = std::hypot(q.x, q.y);
  if (o > c.r1 - kEps) return kNone;
  return q.z - (c.h0 + std::max(o - c.r0, 0.0) * c.slope);
}

// The point of the local edge a-b nearest the motion line (the local z axis).
Point3D coneEdgePoint(const Point3D& a, const Point3D& b) {
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double l2 = ex * ex + ey * ey;
  if (l2 < 1e-12) return a.z >= b.z ? a : b;
  const double t = std::clamp(-(a.x * ex + a.y * ey) / l2, 0.0, 1.0);
  return Point3D{a.x + t * ex, a.y + t * ey, a.z + t * (b.z - a.z)};
}

// L + t of a disc of radius r at height h above the tip (a flat end mill).
double coneCapLift(const Tri3D& local, double r, double h) {
  CutterShape disc{};
  disc.type = kCutterFlat;
  disc.radius = r;
  double tip = 0.0;
  Point3D touched;
  int result = 0;
  if (!restOnLocal(local, disc, &tip, &touched, &result)) return kNone;
  return tip - h;
}

double coneTriLift(const Tri3D& tri, const Cone& c) {
  Tri3D local;
  for (int k = 0; k < 3; ++k) local.v[k] = toLocal(tri.v[k]);
  double best = kNone;
  if (c.trueCone) {
    for (int k = 0; k < 3; ++k) {
      best = std::max(best, conePointLift(local.v[k], c));
      best = std::max(best, conePointLift(coneEdgePoint(local.v[k], local.v[(k + 1) % 3]), c));
    }
  }
  if ((c.caps & kContactCapTop) != 0) best = std::max(best, coneCapLift(local, c.r1, c.h1));
  if ((c.caps & kContactCapBottom) != 0) best = std::max(best, coneCapLift(local, c.r0, c.h0));
  return best;
}

double coneFacetLift(const FacetSet& f, int i, const Cone& c) {
  if (f.type != 4) return coneTriLift(f.tris->items[i], c);
  const QuadFacet& q = f.quads[i];
  const Point3D a = modelQuadCorner(q, 0), b = modelQuadCorner(q, 1);
  const Point3D e = modelQuadCorner(q, 2), g = modelQuadCorner(q, 3);
  return std::max(coneTriLift(Tri3D{{a, b, e}}, c), coneTriLift(Tri3D{{a, e, g}}, c));
}

// 1 at the first candidate of the set whose lift counts.
int coneScan(const FacetSet& f, const std::int32_t* facets, int count, const Cone& c,
             double stopBelow, double threshold) {
  if (!setUsable(f)) return 0;
  const int n = facets != nullptr ? count : f.count;
  for (int k = 0; k < n; ++k) {
    const int i = facets != nullptr ? facets[k] : k;
    if (i < 0 || i >= f.count) continue;
    if (f.fmax != nullptr && f.fmax[i].z < stopBelow) break;
    if (coneFacetLift(f, i, c) >= threshold) return 1;
  }
  return 0;
}

Cone makeCone(double r0, double r1, double h0, double h1, int caps) {
  Cone c{r0, r1, h0, h1, r0 < r1 - kEps, 0.0, caps};
  if (c.trueCone) c.slope = (h1 - h0) / (r1 - r0);
  return c;
}

// The model's tolerance, scaled by the slope when both differences are real; never below the
// least lift that counts.
double coneThreshold(const SurfaceModel* model, const Cone& c) {
  double tol = model->tolerance;
  if (c.h1 - c.h0 >= kEps && c.r1 - c.r0 >= kEps) tol *= (c.h1 - c.h0) / (c.r1 - c.r0);
  return std::max(tol, kContactMinLift);
}

// The scan of the own facets stops below the cone's lowest point at P: the lower rim of the bottom
// or the top disc, each at its height along the axis.
double coneStopBelow(const Cone& c) {
  if (!(sweep.d.z < -kEps)) return kNone;
  const double up = -sweep.d.z;
  const double side = std::sqrt(std::max(0.0, 1.0 - sweep.d.z * sweep.d.z));
  return sweep.p.z + std::min(c.h1 * up - c.r1 * side, c.h0 * up - c.r0 * side);
}

int coneModel(const SurfaceModel* model, const Point3D& p, const Point3D& d, double length,
              const std::int32_t* facets, int count, bool subs, const Cone& c) {
  if (model == nullptr || contactSweepBegin(p, d, length) != 1) return 0;
  const double threshold = coneThreshold(model, c);
  if (coneScan(ownSet(model), facets, count, c, coneStopBelow(c), threshold) != 0) return 1;
  if (!subs) return 0;
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    if (coneScan(subSet(s), nullptr, 0, c, kNone, threshold) != 0) return 1;
  }
  return 0;
}

}  // namespace

// ---- sweeps -----------------------------------------------------------------------------------

int contactSweepBegin(const Point3D& p, const Point3D& d, double length) {
  const double n = vecLength(d);
  if (!(n > 1e-12) || !std::isfinite(n) || !std::isfinite(length) || !std::isfinite(p.x) ||
      !std::isfinite(p.y) || !std::isfinite(p.z)) {
    return -1;
  }
  SweepFrame f;
  f.p = p;
  f.d = vecScale(1.0 / n, d);
  f.length = length;
  f.s = vecSub(p, vecScale(length, f.d));
  f.w = vecScale(-1.0, f.d);
  if (f.w.x == 0.0 && f.w.y == 0.0 && f.w.z > 0.0) {
    // Straight down: the frame is the model's own, shifted to P.
    f.u = Point3D{1, 0, 0};
    f.v = Point3D{0, 1, 0};
  } else {
    const Point3D ref = std::fabs(f.w.z) < 0.9 ? Point3D{0, 0, 1} : Point3D{1, 0, 0};
    const Point3D u = vecCross(ref, f.w);
    f.u = vecScale(1.0 / vecLength(u), u);
    f.v = vecCross(f.w, f.u);
  }
  sweep = f;
  return 1;
}

SweepContact contactSweepRecord(const Tri3D& tri, const CutterShape& cutter) {
  SweepContact rec{};
  rec.triangle = tri;
  rec.start = sweep.s;
  rec.best = -sweep.length;
  rec.contact = sweep.p;
  const bool torus = cutter.type == kCutterTorus;
  rec.radius = torus ? cutter.radius - cutter.cornerRadius : cutter.radius;
  rec.secondRadius = rec.radius;
  rec.cornerRadius = tipOffset(cutter);
  return rec;
}

int contactTriFacet(SweepContact* rec, const CutterShape& cutter) {
  if (rec == nullptr || !cutterTouches(cutter)) return 0;
  Tri3D local;
  for (int k = 0; k < 3; ++k) local.v[k] = toLocal(rec->triangle.v[k]);
  double tip = 0.0;
  Point3D touched;
  int result = 0;
  if (!restOnLocal(local, cutter, &tip, &touched, &result)) return 0;
  // The tip rests `tip` above P along -D: travel L - tip from S, so t = tip - L.
  const double t = tip - sweep.length;
  if (t > rec->best) {
    rec->best = t;
    rec->contact = toWorld(touched);
  }
  return result;
}

int contactQuadFacet(const QuadFacet& quad, const CutterShape& cutter, double* best,
                     Point3D* contact) {
  if (best == nullptr || contact == nullptr) return 0;
  const Point3D a = modelQuadCorner(quad, 0), b = modelQuadCorner(quad, 1);
  const Point3D c = modelQuadCorner(quad, 2), d = modelQuadCorner(quad, 3);
  int kind = 0;
  for (const Tri3D& t : {Tri3D{{a, b, c}}, Tri3D{{a, c, d}}}) {
    SweepContact rec = contactSweepRecord(t, cutter);
    rec.best = *best;
    const int r = contactTriFacet(&rec, cutter);
    if (r == 0) continue;
    kind = std::max(kind, r);
    if (rec.best > *best) {
      *best = rec.best;
      *contact = rec.contact;
    }
  }
  return kind;
}

int contactDropTris(const SurfaceModel* model, const std::int32_t* facets, int count,
                    const Point3D& p, const Point3D& d, double length, double* lift,
                    Point3D* contact) {
  return dropTyped(model, 3, false, facets, count, p, d, length, lift, contact);
}

int contactDropQuads(const SurfaceModel* model, const std::int32_t* facets, int count,
                     const Point3D& p, const Point3D& d, double length, double* lift,
                     Point3D* contact) {
  return dropTyped(model, 4, false, facets, count, p, d, length, lift, contact);
}

int contactDropTrisSub(const SurfaceModel* model, const std::int32_t* facets, int count,
                       const Point3D& p, const Point3D& d, double length, double* lift,
                       Point3D* contact) {
  return dropTyped(model, 3, true, facets, count, p, d, length, lift, contact);
}

int contactDropQuadsSub(const SurfaceModel* model, const std::int32_t* facets, int count,
                        const Point3D& p, const Point3D& d, double length, double* lift,
                        Point3D* contact) {
  return dropTyped(model, 4, true, facets, count, p, d, length, lift, contact);
}

int contactDropAlongAxis(const SurfaceModel* model, const std::int32_t* facets, int count,
                         const Point3D& p, const Point3D& d, double length, double* lift,
                         Point3D* contact) {
  if (model == nullptr) {
    if (lift != nullptr) *lift = 0.0;
    if (contact != nullptr) *contact = p;
    return -1;
  }
  const int type = model->facetType == 4 ? 4 : 3;
  return dropTyped(model, type, model->subModels != nullptr, facets, count, p, d, length, lift,
                   contact);
}

int contactFirstTris(const SurfaceModel* model, const std::int32_t* facets, int count,
                     const Point3D& p, const Point3D& d, double length, Point3D* contact) {
  return firstTyped(model, 3, facets, count, p, d, length, contact);
}

int contactFirstQuads(const SurfaceModel* model, const std::int32_t* facets, int count,
                      const Point3D& p, const Point3D& d, double length, Point3D* contact) {
  return firstTyped(model, 4, facets, count, p, d, length, contact);
}

int contactFirstAlongAxis(const SurfaceModel* model, const std::int32_t* facets, int count,
                          const Point3D& p, const Point3D& d, double length, Point3D* contact) {
  if (model == nullptr) {
    if (contact != nullptr) *contact = p;
    return -1;
  }
  return firstTyped(model, model->facetType == 4 ? 4 : 3, facets, count, p, d, length, contact);
}

// ---- tool-axis check --------------------------------------------------------------------------

int contactCheckToolAxis(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                         double length, const TriangleGrid* grid, double maxTilt) {
  if (model == nullptr) return kContactFailed;
  return checkTyped(model, model->facetType == 4 ? 4 : 3, p, axis, length, grid, maxTilt);
}

int contactCheckToolAxisTris(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                             double length, const TriangleGrid* grid, double maxTilt) {
  return checkTyped(model, 3, p, axis, length, grid, maxTilt);
}

int contactCheckToolAxisQuads(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                              double length, const TriangleGrid* grid, double maxTilt) {
  return checkTyped(model, 4, p, axis, length, grid, maxTilt);
}

void contactSetStrictTriangles(int on) { contactState.strictTris = on; }
void contactSetStrictQuads(int on) { contactState.strictQuads = on; }
int contactGetStrictTriangles() { return contactState.strictTris; }
int contactGetStrictQuads() { return contactState.strictQuads; }

// ---- the tool-axis check over a plan index ------------------------------------------------------
// The index lists each facet in every plan cell its box covers; a facet wider than
// kIndexLargeCells cells is a candidate of every check instead. A contact that counts lies on the
// cutter above its tip (a lower one lifts it by less than nothing), within the cutter's radius of
// its axis: in plan, at a point q within that radius of the sweep's plan ray (from P through S and
// on, the tool reaching up its axis), q possibly past S and outside the sweep's box B (S and P
// grown by the radius). The scan of all facets tests a facet only where its plan box F meets B, and
// then F holds q' = q clamped into B (coordinate by coordinate: F holds q and meets B). q' lies
// within the radius of the ray too: q lies in B (q' = q) unless its nearest point of the ray lies
// past S; then the clamp moves q toward the square of the radius about S, which B holds, and the
// distance to the ray's line changes linearly along that move, at most the radius at both ends (at
// q; on the square's edge, or at its corner, the radius times |cos c - sin c| off a ray at azimuth
// c). So the cell of q' is one of F's cells and of B's cells, its centre within the radius and the
// cell's half diagonal of the ray: no facet needs the box grown by its own width. A
// check marks the facets of B's cells whose centres lie within that reach, stopping where the scan
// of all facets stops, and scans the marked ones in the model's order with the same test. A facet
// left out either fails that scan's box test or lies wholly beyond the cutter's reach, where it
// touches nothing.

struct ContactPlanIndex {
  const Tri3List* tris = nullptr;
  const QuadFacet* quads = nullptr;
  const Point3D* fmin = nullptr;
  const Point3D* fmax = nullptr;
  int type = 3;
  int count = 0;
  double x0 = 0.0, y0 = 0.0, cell = 1.0;
  int nx = 1, ny = 1;
  std::vector<int> start;              // cell k lists facets[start[k] .. start[k + 1])
  std::vector<std::int32_t> facets;    // ascending within a cell
  std::vector<std::int32_t> unplaced;  // facets wide or not finite in plan: always candidates
  std::vector<double> lowestTop;       // lowest facet top of facets 0..i (NaN tops passed by)
  std::vector<std::uint64_t> marks;    // the candidates of the check in progress
};

namespace {

// A cell this much wider than the cutter's radius, relative and absolute, is still searched:
// far more than the rounding of the sweep's frame and of the facet tests.
constexpr double kIndexReachFactor = 1.01;
constexpr double kIndexReachMin = 1e-6;
// The index has about one cell for every kIndexFacetsPerCell facets, at most kIndexSideMax a side.
constexpr double kIndexFacetsPerCell = 2.0;
constexpr int kIndexSideMax = 256;
// A facet wider than this many cells in plan is no cell's: every check takes it.
constexpr double kIndexLargeCells = 4.0;

bool finiteBox(const Point3D& lo, const Point3D& hi) {
  return std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y);
}

double planWidth(const Point3D& lo, const Point3D& hi) {
  return std::max(hi.x - lo.x, hi.y - lo.y);
}

int indexColumn(const ContactPlanIndex& x, double v) {
  return std::clamp(static_cast<int>(std::floor((v - x.x0) / x.cell)), 0, x.nx - 1);
}
int indexRow(const ContactPlanIndex& x, double v) {
  return std::clamp(static_cast<int>(std::floor((v - x.y0) / x.cell)), 0, x.ny - 1);
}

// Plan distance from (px, py) to the ray from the sweep's P through S (to P alone when the sweep
// stands upright).
double planRayDistance(double px, double py) {
  const double dx = sweep.s.x - sweep.p.x, dy = sweep.s.y - sweep.p.y;
  const double ex = px - sweep.p.x, ey = py - sweep.p.y;
  const double l2 = dx * dx + dy * dy;
  const double along = ex * dx + ey * dy;
  if (!(l2 > 0.0) || !(along > 0.0)) return std::hypot(ex, ey);
  return std::fabs(ex * dy - ey * dx) / std::sqrt(l2);
}

// The first facet at which the scan of all facets stops (count when it never does).
int indexStop(const ContactPlanIndex& x, double stopBelow) {
  const auto at = std::partition_point(x.lowestTop.begin(), x.lowestTop.end(),
                                       [stopBelow](double v) { return !(v < stopBelow); });
  return static_cast<int>(at - x.lowestTop.begin());
}

// Marks the candidates of the current sweep below facet `stop`; false when the sweep's box is not
// finite (the caller then scans every facet).
bool markCandidates(ContactPlanIndex& x, const PlanBox& box, double radius, int stop) {
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
      !std::isfinite(box.y1)) {
    return false;
  }
  const double reach =
      kIndexReachFactor * radius + kIndexReachMin + 0.5 * std::numbers::sqrt2 * x.cell;
  const auto mark = [&x, stop](std::int32_t i) {
    if (i < stop) x.marks[static_cast<std::size_t>(i) >> 6] |= std::uint64_t{1} << (i & 63);
  };
  const int c0 = indexColumn(x, box.x0), c1 = indexColumn(x, box.x1);
  const int r0 = indexRow(x, box.y0), r1 = indexRow(x, box.y1);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const double cx = x.x0 + (c + 0.5) * x.cell, cy = x.y0 + (r + 0.5) * x.cell;
      if (planRayDistance(cx, cy) > reach) continue;
      const int k = r * x.nx + c;
      for (int n = x.start[k]; n < x.start[k + 1]; ++n) mark(x.facets[n]);
    }
  }
  for (const std::int32_t i : x.unplaced) mark(i);
  return true;
}

// The marked candidates scanned in ascending order (each mark cleared); true when a First scan
// found its facet (the marks after it cleared too).
bool scanMarked(ContactPlanIndex& x, const FacetSet& f, const CutterShape& cutter,
                const PlanBox& box, ScanMode mode, double threshold, SweepBest* best) {
  const std::size_t words = x.marks.size();
  for (std::size_t w = 0; w < words; ++w) {
    while (x.marks[w] != 0) {
      const int bit = std::countr_zero(x.marks[w]);
      x.marks[w] &= x.marks[w] - 1;
      if (scanFacet(f, static_cast<int>(w * 64) + bit, cutter, box, mode, threshold, best)) {
        std::fill(x.marks.begin() + static_cast<std::ptrdiff_t>(w), x.marks.end(), 0);
        return true;
      }
    }
  }
  return false;
}

bool indexServes(const ContactPlanIndex* x, const SurfaceModel* m) {
  const FacetSet f = ownSet(m);
  return x != nullptr && m->subModels == nullptr && x->type == f.type && x->count == f.count &&
         x->tris == (f.type == 4 ? nullptr : f.tris) &&
         x->quads == (f.type == 4 ? f.quads : nullptr) && x->fmin == f.fmin && x->fmax == f.fmax;
}

void buildIndex(ContactPlanIndex* x, const FacetSet& f) {
  x->type = f.type;
  x->count = f.count;
  x->tris = f.type == 4 ? nullptr : f.tris;
  x->quads = f.type == 4 ? f.quads : nullptr;
  x->fmin = f.fmin;
  x->fmax = f.fmax;
  double lx = std::numeric_limits<double>::infinity(), ly = lx, hx = -lx, hy = -lx;
  double low = lx;
  x->lowestTop.resize(static_cast<std::size_t>(f.count));
  for (int i = 0; i < f.count; ++i) {
    if (f.fmax[i].z < low) low = f.fmax[i].z;
    x->lowestTop[static_cast<std::size_t>(i)] = low;
    if (!finiteBox(f.fmin[i], f.fmax[i])) continue;
    lx = std::min(lx, f.fmin[i].x);
    ly = std::min(ly, f.fmin[i].y);
    hx = std::max(hx, f.fmax[i].x);
    hy = std::max(hy, f.fmax[i].y);
  }
  const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(f.count / kIndexFacetsPerCell))),
                              1, kIndexSideMax);
  const double w = hx > lx ? hx - lx : 0.0, h = hy > ly ? hy - ly : 0.0;
  x->x0 = std::isfinite(lx) ? lx : 0.0;
  x->y0 = std::isfinite(ly) ? ly : 0.0;
  x->cell = std::max(std::max(w, h) / side, kIndexReachMin);
  x->nx = std::clamp(static_cast<int>(w / x->cell) + 1, 1, side + 1);
  x->ny = std::clamp(static_cast<int>(h / x->cell) + 1, 1, side + 1);
  // Two passes: the count of each cell, then its facets in ascending order.
  std::vector<int> counts(static_cast<std::size_t>(x->nx * x->ny) + 1, 0);
  const auto cellsOf = [x, &f](int i, auto visit) {
    for (int r = indexRow(*x, f.fmin[i].y); r <= indexRow(*x, f.fmax[i].y); ++r) {
      for (int c = indexColumn(*x, f.fmin[i].x); c <= indexColumn(*x, f.fmax[i].x); ++c) {
        visit(r * x->nx + c);
      }
    }
  };
  const auto listed = [x, &f](int i) {
    return finiteBox(f.fmin[i], f.fmax[i]) &&
           planWidth(f.fmin[i], f.fmax[i]) <= kIndexLargeCells * x->cell;
  };
  for (int i = 0; i < f.count; ++i) {
    if (!listed(i)) continue;
    cellsOf(i, [&counts](int k) { ++counts[k + 1]; });
  }
  for (std::size_t k = 1; k < counts.size(); ++k) counts[k] += counts[k - 1];
  x->start = counts;
  x->facets.assign(static_cast<std::size_t>(counts.back()), 0);
  for (int i = 0; i < f.count; ++i) {
    if (!listed(i)) {
      x->unplaced.push_back(i);
      continue;
    }
    cellsOf(i, [x, &counts, i](int k) { x->facets[static_cast<std::size_t>(counts[k]++)] = i; });
  }
  x->marks.assign((static_cast<std::size_t>(f.count) + 63) / 64, 0);
}

}  // namespace

ContactPlanIndex* contactPlanIndexNew(const SurfaceModel* model) noexcept {
  if (model == nullptr || model->cutter == nullptr || model->subModels != nullptr) return nullptr;
  const FacetSet f = ownSet(model);
  if (!setUsable(f) || f.fmin == nullptr || f.fmax == nullptr) return nullptr;
  try {
    auto* x = new ContactPlanIndex;
    try {
      buildIndex(x, f);
    } catch (...) {
      delete x;
      return nullptr;
    }
    return x;
  } catch (...) {
    return nullptr;
  }
}

void contactPlanIndexFree(ContactPlanIndex* index) { delete index; }

int contactCheckToolAxisIndexed(ContactPlanIndex* index, const SurfaceModel* model,
                                const Point3D& p, const Point3D& axis, double length) {
  if (model == nullptr) return kContactFailed;
  if (!indexServes(index, model)) return contactCheckToolAxis(model, p, axis, length, nullptr, 0.0);
  workProgressTick();  // a pose checked, for the host's live line
  if (model->cutter == nullptr || contactSweepBegin(p, vecScale(-1.0, axis), length) != 1) {
    return kContactFailed;
  }
  const FacetSet f = ownSet(model);
  const CutterShape& cutter = *model->cutter;
  const int strict = f.type == 4 ? contactState.strictQuads : contactState.strictTris;
  // A strict check counts every contact that reaches the tolerance: the first found answers.
  const ScanMode mode =
      strict != 0 && !std::isnan(model->tolerance) ? ScanMode::First : ScanMode::Best;
  if (!cutterTouches(cutter)) return kContactFree;
  const PlanBox box = sweepBox(cutter.radius);
  SweepBest best;
  const int stop = indexStop(*index, ownStopBelow(cutter));
  bool found = false;
  if (markCandidates(*index, box, cutter.radius, stop)) {
    found = scanMarked(*index, f, cutter, box, mode, model->tolerance, &best);
  } else {
    found = scanSet(f, nullptr, 0, cutter, ownStopBelow(cutter), mode, model->tolerance, &best);
  }
  if (mode == ScanMode::First) return found ? kContactHit : kContactFree;
  if (best.found == 0 || best.lift < model->tolerance) return kContactFree;
  if (vecDot(vecSub(best.contact, p), sweep.d) > -kEps) return kContactFree;
  return kContactHit;
}

// ---- cone sweeps ------------------------------------------------------------------------------

int contactConeHitsFacets(const SurfaceModel* model, const Point3D& p, const Point3D& d,
                          double length, double r0, double r1, double h0, double h1) {
  const Cone c = makeCone(r0, r1, h0, h1, kContactCapTop | kContactCapBottom);
  return coneModel(model, p, d, length, nullptr, 0, false, c);
}

int contactConeHitsModel(const SurfaceModel* model, const Point3D& p, const Point3D& d,
                         double length, double maxTilt, const TriangleGrid* grid, int capFlags,
                         double r0, double r1, double h0, double h1) {
  const Cone c = makeCone(r0, r1, h0, h1, capFlags);
  const double n = vecLength(d);
  const TriangleGridCell* cell =
      n > 1e-12 ? axisCell(grid, p, vecScale(-1.0 / n, d), length, maxTilt) : nullptr;
  const std::int32_t* facets = cellList(cell);
  const int count = cellCount(cell);
  return coneModel(model, p, d, length, facets, count, true, c);
}

// ---- the point drop through this module -------------------------------------------------------

void contactSetDropModel(const SurfaceModel* model, int flag) {
  if (model == nullptr) return;
  if (model->facetType == 4) {
    dropSetQuadModel(model->quads, model->quadCount, model->facetMin, model->facetMax,
                     model->boxMin.z, model->boxMax.z, flag);
  } else {
    dropSetTriModel(model->triangles, model->facetMin, model->facetMax, model->boxMin.z,
                    model->boxMax.z, flag);
  }
}

int contactDropAtPoint(const SurfaceModel* model, const Point3D& p, Point3D* out, int* flag) {
  if (model == nullptr || model->cutter == nullptr || out == nullptr || flag == nullptr) return -1;
  contactSetDropModel(model, 0);
  const double r = model->cutter->radius;
  const TriangleGridCell* cell =
      model->grid != nullptr ? triGridCell(model->grid, p.x, p.y) : nullptr;
  const std::int32_t* facets = cellList(cell);
  const int count = cellCount(cell);
  Point3D pos{p.x, p.y, model->boxMin.z - r - 1.0};
  Point3D touched{0, 0, 0};
  int kind = 0;
  const double ref = model->boxMax.z + r;
  const int result = model->facetType == 4
                         ? dropPointQuads(&pos, ref, model->cutter, facets, count, &touched, &kind)
                         : dropPointTris(&pos, ref, model->cutter, facets, count, &touched, &kind);
  *out = pos;
  *flag = kind;
  return result;
}

void contactSetToolOverride(int facetType, int flag, const CutterShape* cutter) {
  if (facetType == 3) dropSetToolOverride(flag, cutter);
  if (facetType == 4) dropSetQuadToolOverride(flag, cutter);
}

int contactGetToolOverride(int facetType, CutterShape* out) {
  if (facetType == 3) return dropGetToolOverride(out);
  if (facetType == 4) return dropGetQuadToolOverride(out);
  return 0;
}

// ---- link-move settings -----------------------------------------------------------------------

void contactSetIpolLimitsFn(ContactIpolLimitsFn fn) { ipolLimitsFn = fn; }

void contactSetIpolAngle(int /*facetType*/, double angleDegrees, int check) {
  contactState.ipolAngle = angleDegrees * kVecDegToRad;
  contactState.ipolCheck = check;
  if (ipolLimitsFn != nullptr) ipolLimitsFn(contactState.ipolAngle, check);
}

double contactGetIpolAngle(int* check) {
  if (check != nullptr) *check = contactState.ipolCheck;
  return contactState.ipolAngle;
}

void contactResetState() {
  contactState = ContactState{};
  sweep = SweepFrame{};
}
