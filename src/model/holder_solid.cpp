// holder_solid.cpp - exact tests of obstacle triangles against the bands of a solid of revolution,
// and the walk of an obstacle's box tree with the placed solid. The frame of the solid: z along
// the axis; rho_m is the radius of a point in the regular m-gon of a band's sectors.
#include "model/holder_solid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"

namespace {

constexpr const char* kSolidSource = "holder_solid";
// A band whose slope dr/dz exceeds this is taken as flat: a ring between its radii over its
// height range (which is then below a thousandth of the radial step).
constexpr double kFlatSlope = 1000.0;
// The margin per unit of the solid's size: four times the rounding of an f32 coordinate.
constexpr double kMarginPerSize = 4.0 * 5.9604644775390625e-8;
// Clipping a triangle to a slab gives at most five corners.
constexpr int kMaxCorners = 8;

// The root boxes of obstacles whose trees are deferred, noted when the holder model builds them:
// a walk whose solid misses the whole obstacle answers from this box without building the tree.
// Each entry also names the triangle list and count it was taken from, so an entry never stands
// for another object that later gets the same address.
struct ObstacleBox {
  const CollisionObject* object;
  const TriFList* triangles;
  std::int32_t count;
  float box[6];
};
constexpr int kObstacleBoxes = 4;
struct ObstacleBoxes {
  ObstacleBox entries[kObstacleBoxes];
  int count;
};
ObstacleBoxes obstacleBoxes{};

// The triangle of an obstacle that met a solid last. The poses a search asks in turn lie close
// together, and where one meets the obstacle the next most often meets it at the same triangle:
// testing that one first answers such a walk at once. A hit there is a hit of the walk too (the
// triangle is the obstacle's, the test the walk's own), so the answer is the same; only the
// triangle named may differ, which is why a caller that asks for it gets the walk's.
struct LastHit {
  const HolderSolid* solid;
  const CollisionObject* object;
  const TriFList* triangles;
  std::int32_t count;
  std::int32_t triangle;
};
constexpr int kLastHits = 8;
struct LastHits {
  LastHit entries[kLastHits];
  int next;
};
LastHits lastHits{};

LastHit* lastHitFor(const HolderSolid* solid, const CollisionObject* obstacle) {
  for (LastHit& e : lastHits.entries) {
    if (e.solid == solid && e.object == obstacle && e.triangles == obstacle->triangles &&
        obstacle->triangles != nullptr && e.count == obstacle->triangles->count) {
      return &e;
    }
  }
  return nullptr;
}

void noteLastHit(const HolderSolid* solid, const CollisionObject* obstacle, int triangle) {
  LastHit* e = lastHitFor(solid, obstacle);
  if (e == nullptr) {
    e = &lastHits.entries[lastHits.next];
    lastHits.next = (lastHits.next + 1) % kLastHits;
  }
  *e = LastHit{solid, obstacle, obstacle->triangles, obstacle->triangles->count, triangle};
}

// The triangle clipped to lo <= z <= hi; n corners (0 when it misses the slab).
int clipToSlab(const Point3D v[3], double lo, double hi, Point3D out[kMaxCorners]) {
  Point3D a[kMaxCorners], b[kMaxCorners];
  int n = 3;
  for (int i = 0; i < 3; ++i) a[i] = v[i];
  // Keep z >= lo, then z <= hi (sign flips the plane).
  for (int pass = 0; pass < 2; ++pass) {
    const double bound = pass == 0 ? lo : hi;
    const double sign = pass == 0 ? 1.0 : -1.0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Point3D& p = a[i];
      const Point3D& q = a[(i + 1) % n];
      const double dp = sign * (p.z - bound);
      const double dq = sign * (q.z - bound);
      if (dp >= 0.0) b[m++] = p;
      if ((dp > 0.0 && dq < 0.0) || (dp < 0.0 && dq > 0.0)) {
        const double t = dp / (dp - dq);
        b[m++] = Point3D{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), bound};
      }
    }
    n = m;
    for (int i = 0; i < n; ++i) a[i] = b[i];
    if (n == 0) return 0;
  }
  for (int i = 0; i < n; ++i) out[i] = a[i];
  return n;
}

// True when the polygon's projection holds the axis (every edge turns the same way round it).
bool holdsAxis(const Point3D* p, int n) {
  bool pos = false, neg = false;
  for (int i = 0; i < n; ++i) {
    const Point3D& a = p[i];
    const Point3D& b = p[(i + 1) % n];
    if (a.x == 0.0 && a.y == 0.0) return true;
    const double cross = a.x * b.y - a.y * b.x;
    if (cross > 0.0) pos = true;
    if (cross < 0.0) neg = true;
  }
  return pos != neg;
}

// A band's limits on the polygon radius: lower(z) <= rho_m <= upper(z), each linear in z.
struct BandLimits {
  double lowAt0, lowSlope, upAt0, upSlope;
  double lower(double z) const { return lowAt0 + lowSlope * z; }
  double upper(double z) const { return upAt0 + upSlope * z; }
};

// The regular m-gon's radius of a point: its distance along the middle direction of its sector
// (the facets of a sector lie where this equals the apothem r(z) cos(pi / m)).
double polygonRadius(const Point3D& p, int m) {
  if (p.x == 0.0 && p.y == 0.0) return 0.0;
  const double step = 2.0 * std::numbers::pi / m;
  double a = std::atan2(p.y, p.x);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  const int k = std::clamp(static_cast<int>(a / step), 0, m - 1);
  const double mid = (k + 0.5) * step;
  return std::cos(mid) * p.x + std::sin(mid) * p.y;
}

// Scratch of the clipping against the sectors' planes (one thread, as the model).
struct ClipScratch {
  std::vector<Point3D> a, b;
};
ClipScratch clipScratch;

// Whether some point of the polygon has rho_m <= upper(z). rho_m is the largest of the sector
// functions u_k . p, so the points that satisfy it are the polygon clipped by u_k . p <= upper(z)
// for every sector k; only the sectors the polygon's angles span can bind (a point's own sector
// gives its rho_m), and one more on each side absorbs the rounding of the angles.
bool reachesInside(const Point3D* p, int n, int m, double chordCos, const BandLimits& lim) {
  for (int i = 0; i < n; ++i) {
    // The m-gon radius lies between rho cos(pi / m) and rho: the circle decides most corners.
    const double rho = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
    const double up = lim.upper(p[i].z);
    if (rho <= up) return true;
    if (chordCos * rho > up) continue;
    if (polygonRadius(p[i], m) <= up) return true;
  }
  // The axis inside: rho_m is 0 there, and upper is positive over the band.
  if (holdsAxis(p, n)) return true;
  // The circle bounds again, over the whole polygon: its least radius against the range of upper.
  double nearest = HUGE_VAL, upLo = HUGE_VAL, upHi = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    const Point3D& a = p[i];
    const Point3D& b = p[(i + 1) % n];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? std::clamp(-(a.x * dx + a.y * dy) / len2, 0.0, 1.0) : 0.0;
    const double qx = a.x + t * dx, qy = a.y + t * dy;
    nearest = std::min(nearest, qx * qx + qy * qy);
    upLo = std::min(upLo, lim.upper(a.z));
    upHi = std::max(upHi, lim.upper(a.z));
  }
  nearest = std::sqrt(nearest);
  if (chordCos * nearest > upHi) return false;
  if (nearest <= upLo) return true;
  const double step = 2.0 * std::numbers::pi / m;
  const double a0 = std::atan2(p[0].y, p[0].x);
  double lo = 0.0, hi = 0.0;
  for (int i = 1; i < n; ++i) {
    const double d = std::remainder(std::atan2(p[i].y, p[i].x) - a0, 2.0 * std::numbers::pi);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  long first = static_cast<long>(std::floor((a0 + lo) / step)) - 1;
  long last = static_cast<long>(std::floor((a0 + hi) / step)) + 1;
  if (hi - lo >= std::numbers::pi || last - first + 1 > m) {
    first = 0;
    last = m - 1;
  }
  std::vector<Point3D>& cur = clipScratch.a;
  std::vector<Point3D>& next = clipScratch.b;
  cur.assign(p, p + n);
  for (long k = first; k <= last && !cur.empty(); ++k) {
    const double mid = (static_cast<double>(k) + 0.5) * step;
    const double ux = std::cos(mid), uy = std::sin(mid);
    next.clear();
    const std::size_t count = cur.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Point3D& a = cur[i];
      const Point3D& b = cur[(i + 1) % count];
      const double da = ux * a.x + uy * a.y - lim.upper(a.z);
      const double db = ux * b.x + uy * b.y - lim.upper(b.z);
      if (da <= 0.0) next.push_back(a);
      if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
        const double t = da / (da - db);
        next.push_back(
            Point3D{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
      }
    }
    cur.swap(next);
  }
  return !cur.empty();
}

// The clipped triangle meets {lower(z) <= rho_m <= upper(z)}: rho_m - upper and rho_m - lower are
// convex, so the first bound holds where the clipped polygon reaches it and the second where a
// corner does; the two together meet the band because lower <= upper (continuity along a path).
bool polygonMeets(const Point3D* p, int n, int m, double chordCos, const BandLimits& lim) {
  bool outside = false;
  for (int i = 0; i < n && !outside; ++i) {
    const double rho = std::sqrt(p[i].x * p[i].x + p[i].y * p[i].y);
    const double low = lim.lower(p[i].z);
    if (rho < low) continue;
    outside = chordCos * rho >= low || polygonRadius(p[i], m) >= low;
  }
  return outside && reachesInside(p, n, m, chordCos, lim);
}

// Whether the triangle test takes the band as flat with the rounding eps: no taller than eps, or
// steeper than kFlatSlope.
bool bandFlat(const HolderBand& b, double eps) {
  const double dz = b.z2 - b.z1;
  return !(std::fabs(dz) > eps) || std::fabs(b.r2 - b.r1) > kFlatSlope * std::fabs(dz);
}

bool bandMeets(const HolderBand& b, const Point3D v[3], double eps) {
  const double zlo = std::min(b.z1, b.z2) - eps;
  const double zhi = std::max(b.z1, b.z2) + eps;
  if (v[0].z < zlo && v[1].z < zlo && v[2].z < zlo) return false;
  if (v[0].z > zhi && v[1].z > zhi && v[2].z > zhi) return false;
  const double rlo = std::max(0.0, std::min(b.r1, b.r2));
  const double rhi = std::max(0.0, std::max(b.r1, b.r2));
  const double dz = b.z2 - b.z1;
  const bool flat = bandFlat(b, eps);
  const double slope = flat ? 0.0 : (b.r2 - b.r1) / dz;
  // A facet point moved by the rounding eps moves off its plane by up to eps (1 + |slope|) in
  // radius.
  const double w = eps * (1.0 + std::fabs(slope));
  const double reach = rhi + w;
  for (int axis = 0; axis < 2; ++axis) {
    const double c0 = axis == 0 ? v[0].x : v[0].y;
    const double c1 = axis == 0 ? v[1].x : v[1].y;
    const double c2 = axis == 0 ? v[2].x : v[2].y;
    if ((c0 > reach && c1 > reach && c2 > reach) || (c0 < -reach && c1 < -reach && c2 < -reach)) {
      return false;
    }
  }
  Point3D p[kMaxCorners];
  const int n = clipToSlab(v, zlo, zhi, p);
  if (n == 0) return false;
  const int m = std::max(static_cast<int>(b.sectors), 2);
  BandLimits lim{};
  if (flat) {
    // A ring (or a band less than a thousandth of its radial step high) between its apothems.
    lim = BandLimits{rlo * b.chordCos - eps, 0.0, rhi * b.chordCos + eps, 0.0};
  } else {
    const double at0 = b.chordCos * (b.r1 - slope * b.z1);
    lim = BandLimits{at0 - w, b.chordCos * slope, at0 + w, b.chordCos * slope};
  }
  return polygonMeets(p, n, m, b.chordCos, lim);
}

// The obstacle's triangle i in the solid's frame.
void toSolidFrame(const TriF& t, const HolderPose& pose, Point3D out[3]) {
  for (int k = 0; k < 3; ++k) {
    const Point3D w{static_cast<double>(t.v[3 * k]) - pose.tip.x,
                    static_cast<double>(t.v[3 * k + 1]) - pose.tip.y,
                    static_cast<double>(t.v[3 * k + 2]) - pose.tip.z};
    out[k] = Point3D{vecDot(w, pose.x), vecDot(w, pose.y), vecDot(w, pose.z)};
  }
}

// True when the node's box misses every band: no band's height range (grown) overlaps the box's
// span along the axis where the box comes within the band's largest radius (grown) of the axis.
// The box's distance from the axis is bounded below both by its sphere and by its projection
// across the axis (a rectangle in the frame's x and y).
bool boxMissesBands(const HolderSolid& s, double along, double spread, double cx, double cy,
                    double sphereGap, const double h[3], const HolderPose& pose, double grow) {
  const double hx =
      h[0] * std::fabs(pose.x.x) + h[1] * std::fabs(pose.x.y) + h[2] * std::fabs(pose.x.z);
  const double hy =
      h[0] * std::fabs(pose.y.x) + h[1] * std::fabs(pose.y.y) + h[2] * std::fabs(pose.y.z);
  const double dx = std::max(0.0, std::fabs(cx) - hx);
  const double dy = std::max(0.0, std::fabs(cy) - hy);
  const double gap = std::max(sphereGap, std::sqrt(dx * dx + dy * dy));
  const double lo = along - spread, hi = along + spread;
  for (int i = 0; i < s.count; ++i) {
    const HolderBand& b = s.bands[i];
    if (hi < std::min(b.z1, b.z2) - grow || lo > std::max(b.z1, b.z2) + grow) continue;
    if (gap <= std::max({0.0, b.r1, b.r2}) + grow) return false;
  }
  return true;
}

// How far the walk grows the solid for its box tests: the widest reach the triangle test gives a
// band past its height range and radius, eps (1 + |slope|) with the solid's margin as eps and the
// band's slope as that test takes it (0 for a flat band). A solid of upright walls and rings grows
// by twice its margin rather than by the thousandfold of the steepest slope a band may have: far
// from the origin the margin is large, and a box test grown a thousandfold let nearly every
// triangle of the part through to the triangle test.
double walkGrow(const HolderSolid& s) {
  const double eps = s.margin;
  double steepest = 0.0;
  for (int i = 0; i < s.count; ++i) {
    const HolderBand& b = s.bands[i];
    if (!bandFlat(b, eps)) steepest = std::max(steepest, std::fabs((b.r2 - b.r1) / (b.z2 - b.z1)));
  }
  return eps * (1.0 + steepest);
}

// True when the node's box lies wholly outside the solid's bounding cylinder, or misses each band.
bool boxMissesSolid(const CollisionNode& node, const HolderSolid& s, const HolderPose& pose,
                    double grow) {
  const double h[3] = {0.5 * (static_cast<double>(node.box[3]) - node.box[0]),
                       0.5 * (static_cast<double>(node.box[4]) - node.box[1]),
                       0.5 * (static_cast<double>(node.box[5]) - node.box[2])};
  const Point3D c{0.5 * (static_cast<double>(node.box[3]) + node.box[0]) - pose.tip.x,
                  0.5 * (static_cast<double>(node.box[4]) + node.box[1]) - pose.tip.y,
                  0.5 * (static_cast<double>(node.box[5]) + node.box[2]) - pose.tip.z};
  const Point3D& a = pose.z;
  const double along = vecDot(c, a);
  const double spread = h[0] * std::fabs(a.x) + h[1] * std::fabs(a.y) + h[2] * std::fabs(a.z);
  if (along + spread < s.zmin - grow || along - spread > s.zmax + grow) return true;
  const double cx = vecDot(c, pose.x), cy = vecDot(c, pose.y);
  const double half = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  const double reach = s.rmax + grow + half;
  const double r2 = cx * cx + cy * cy;
  if (r2 > reach * reach) return true;
  if (s.count < 2) return false;
  return boxMissesBands(s, along, spread, cx, cy, std::sqrt(r2) - half, h, pose, grow);
}

bool isIdentityPlacement(const CollisionObject& o) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (o.placement.m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return o.position[0] == 0.0f && o.position[1] == 0.0f && o.position[2] == 0.0f;
}

// The noted root box of an obstacle, or null when none is noted for it as it is now.
const ObstacleBox* noteFor(const CollisionObject* obstacle) {
  for (int i = 0; i < obstacleBoxes.count; ++i) {
    const ObstacleBox& e = obstacleBoxes.entries[i];
    if (e.object == obstacle && e.triangles == obstacle->triangles &&
        obstacle->triangles != nullptr && e.count == obstacle->triangles->count) {
      return &e;
    }
  }
  return nullptr;
}

}  // namespace

int holderSolidNoteObstacle(const CollisionObject* obstacle) {
  if (obstacle == nullptr || obstacle->triangles == nullptr || obstacle->triangles->count < 1 ||
      (obstacle->triangles->items == nullptr && obstacle->source == nullptr) ||
      noteFor(obstacle) != nullptr || obstacleBoxes.count >= kObstacleBoxes) {
    return 0;
  }
  // The tree's leaves hold the f32 corner bounds of their triangles in the body frame, and every
  // inner box the bounds of its children: over finite corners the root box is the bounds of all
  // corners, exactly.
  const TriFList* list = obstacle->triangles;
  float box[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < list->count; ++i) {
    const TriF t = collObjectTriangle(obstacle, i);
    for (int k = 0; k < 9; ++k) {
      if (!std::isfinite(t.v[k])) return 0;
      const int a = k % 3;
      if ((i == 0 && k < 3) || t.v[k] < box[a]) box[a] = t.v[k];
      if ((i == 0 && k < 3) || t.v[k] > box[a + 3]) box[a + 3] = t.v[k];
    }
  }
  ObstacleBox& e = obstacleBoxes.entries[obstacleBoxes.count++];
  e.object = obstacle;
  e.triangles = list;
  e.count = list->count;
  std::copy(box, box + 6, e.box);
  return 1;
}

void holderSolidForgetObstacles() {
  obstacleBoxes = ObstacleBoxes{};
  lastHits = LastHits{};
}

int holderSolidNotedBox(const CollisionObject* obstacle, float box[6]) {
  const ObstacleBox* noted = obstacle != nullptr ? noteFor(obstacle) : nullptr;
  if (noted == nullptr || box == nullptr) return 0;
  std::copy(noted->box, noted->box + 6, box);
  return 1;
}

HolderSolid* holderSolidNew(int count) {
  if (count < 0) {
    geoFail(kGeoBadArgument, kSolidSource);
    return nullptr;
  }
  auto* s = static_cast<HolderSolid*>(memAllocZero(sizeof(HolderSolid)));
  if (s == nullptr) {
    geoFail(kGeoFailed, kSolidSource);
    return nullptr;
  }
  if (count > 0) {
    s->bands = static_cast<HolderBand*>(
        memAllocZero(static_cast<std::size_t>(count) * sizeof(HolderBand)));
    if (s->bands == nullptr) {
      memFree(s);
      geoFail(kGeoFailed, kSolidSource);
      return nullptr;
    }
  }
  s->count = count;
  s->zmin = HUGE_VAL;
  s->zmax = -HUGE_VAL;
  return s;
}

void holderSolidSetBand(HolderSolid* solid, int i, const HolderBand& band) {
  if (solid == nullptr || i < 0 || i >= solid->count) return;
  solid->bands[i] = band;
  solid->zmin = std::min({solid->zmin, band.z1, band.z2});
  solid->zmax = std::max({solid->zmax, band.z1, band.z2});
  solid->rmax = std::max({solid->rmax, band.r1, band.r2});
}

void holderSolidFinish(HolderSolid* solid) {
  if (solid == nullptr) return;
  double size = 1.0;
  for (int i = 0; i < solid->count; ++i) {
    const HolderBand& b = solid->bands[i];
    size = std::max({size, std::fabs(b.r1), std::fabs(b.r2), std::fabs(b.z1), std::fabs(b.z2)});
  }
  solid->margin = kMarginPerSize * size;
}

void holderSolidFree(HolderSolid* solid) {
  if (solid == nullptr) return;
  memFree(solid->bands);
  memFree(solid);
}

int holderSolidMeetsTriangle(const HolderSolid* solid, const Point3D v[3]) {
  if (solid == nullptr || v == nullptr) return 0;
  for (int i = 0; i < solid->count; ++i) {
    if (bandMeets(solid->bands[i], v, solid->margin)) return 1;
  }
  return 0;
}

int holderSolidMeetsObject(const HolderSolid* solid, const HolderPose& pose,
                           CollisionObject* obstacle, int* triangle) {
  if (solid == nullptr || obstacle == nullptr || solid->count < 1) return 0;
  if (!isIdentityPlacement(*obstacle)) return -2;
  // The world coordinates of the walk add their own rounding to the solid's margin.
  const double world =
      std::max({std::fabs(pose.tip.x), std::fabs(pose.tip.y), std::fabs(pose.tip.z), 1.0});
  HolderSolid s = *solid;
  s.margin = solid->margin + kMarginPerSize * world;
  const double grow = walkGrow(s);
  // A solid that misses the whole obstacle misses its root: the noted root box answers as the
  // walk's first step would, and a tree no walk gets into is never built.
  if (collObjectHasTree(obstacle) == 0) {
    const ObstacleBox* noted = noteFor(obstacle);
    if (noted != nullptr) {
      CollisionNode root{};
      std::copy(noted->box, noted->box + 6, root.box);
      if (boxMissesSolid(root, s, pose, grow)) return 0;
    }
  }
  // The triangle met last, where the caller does not ask which triangle the walk meets first.
  if (triangle == nullptr) {
    const LastHit* last = lastHitFor(solid, obstacle);
    if (last != nullptr && last->triangle >= 0 && last->triangle < last->count) {
      Point3D v[3];
      toSolidFrame(collObjectTriangle(obstacle, last->triangle), pose, v);
      if (holderSolidMeetsTriangle(&s, v) == 1) return 1;
    }
  }
  if (collObjectEnsureTree(obstacle) != 1) return -1;
  CollisionNode* stack[128];
  int top = 0;
  stack[top++] = obstacle->root;
  while (top > 0) {
    CollisionNode* node = stack[--top];
    if (boxMissesSolid(*node, s, pose, grow)) continue;
    // A large obstacle's lower levels are built where a walk first enters them.
    if (collObjectOpenNode(obstacle, node) != 1) return -1;
    if (node->first == nullptr && node->second == nullptr) {
      Point3D v[3];
      toSolidFrame(collObjectTriangle(obstacle, node->triangle), pose, v);
      if (holderSolidMeetsTriangle(&s, v) == 1) {
        if (triangle != nullptr) *triangle = node->triangle;
        noteLastHit(solid, obstacle, node->triangle);
        return 1;
      }
      continue;
    }
    // The second child goes on the stack first, so the first child is walked first.
    if (node->second != nullptr) stack[top++] = node->second;
    if (node->first != nullptr) stack[top++] = node->first;
  }
  return 0;
}

void holderSolidResetState() { holderSolidForgetObstacles(); }
