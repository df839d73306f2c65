// axis_contact.h - the cutter, or a cone standing for the shank or the holder, moved along any
// unit direction D instead of straight down: where it first touches the facets of a surface
// model. The tool check of the holder collision query, the five-axis holder avoidance, the lift
// of five-axis paths and the link moves stand on these sweeps. Triangle and four-corner models
// are twins; a four-corner facet is the triangles (c0, c1, c2) and (c0, c2, c3).
//
// The sweep: start S = P - L D for the query point P and the sweep length L; the cutter's axis
// is -D and its tip moves from S along D. A contact at travel m from S has the lift t = -m; the
// largest lift is the first touch. The value reported is L + t: how far the cutter standing with
// its tip at P must move back along -D to clear the facets (0 when it clears them already).
// Contacts at or beyond P (L + t < kContactMinLift) do not count.
//
// Run state: the strict modes of the tool-axis check and the link-move settings; the receiver of
// the link-move settings is installed by the cycles when the library loads and is not reset.
#pragma once

#include <cstdint>

#include "geometry/triangle_grid.h"
#include "geometry/vec.h"
#include "model/cutter_shape.h"
#include "model/surface_model.h"

// A contact whose L + t lies below this is at or beyond P and does not count.
inline constexpr double kContactMinLift = 0.00001;
// Results of contactCheckToolAxis.
inline constexpr int kContactFree = 1;
inline constexpr int kContactHit = -2;
inline constexpr int kContactFailed = -1;
// Cap flags of contactConeHitsModel.
inline constexpr int kContactCapTop = 1;
inline constexpr int kContactCapBottom = 2;

// Work record of one facet of a sweep. best is the facet's largest lift t so far (it starts at
// -L); contact the point touched at that lift.
struct SweepContact {
  Tri3D triangle;
  Point3D start;  // S
  double best;
  Point3D contact;
  double radius;        // R for ball and flat end mill, R - r for a torus
  double secondRadius;  // the same
  double cornerRadius;  // r (the ball's R)
};

// ---- sweeps -----------------------------------------------------------------------------------

// Sets up the sweep of P along the unit direction d over length L (module state read by the facet
// routines below). Returns 1; -1 when d has no length or a value is not finite.
int contactSweepBegin(const Point3D& p, const Point3D& d, double length);
// A record for a triangle under the current sweep with best = -L.
SweepContact contactSweepRecord(const Tri3D& tri, const CutterShape& cutter);
// The cutter (ball, flat end mill or torus; any other type never touches) against one triangle
// of the current sweep: raises rec->best and rec->contact when the triangle's lift is larger.
// Returns 0 no contact; 1 an edge or vertex contact; 2 a face contact.
int contactTriFacet(SweepContact* rec, const CutterShape& cutter);
// Both triangles of the four-corner facet, each with its own record from best; *best and
// *contact are raised to the larger lift. Returns 2 when either triangle was touched on its face,
// 1 when either was touched, else 0.
int contactQuadFacet(const QuadFacet& quad, const CutterShape& cutter, double* best,
                     Point3D* contact);

// The sweep over the model's own facets: candidates from the index list (a grid bucket, indices
// ascending) or all facets when it is null; a facet whose box misses the sweep box
// [min(S, P) - R, max(S, P) + R] in x and y is skipped; moving down (D.z < -0.00001) the scan
// stops at the first facet whose top lies below P.z - R + 0.00001 (P.z + 0.00001 for a flat end
// mill moving straight down). Writes *lift = the largest L + t that counts (0 when none) and
// *contact (P when none). Returns 1 when a facet was touched, 0 when none; -1 for a null model
// or output, a model without cutter, or a direction without length.
int contactDropTris(const SurfaceModel* model, const std::int32_t* facets, int count,
                    const Point3D& p, const Point3D& d, double length, double* lift,
                    Point3D* contact);
int contactDropQuads(const SurfaceModel* model, const std::int32_t* facets, int count,
                     const Point3D& p, const Point3D& d, double length, double* lift,
                     Point3D* contact);
// The same, then every sub-model's facets (all of them, no early stop) with the sub-model's own
// cutter and a sweep box grown by its radius; best lift and contact are shared.
int contactDropTrisSub(const SurfaceModel* model, const std::int32_t* facets, int count,
                       const Point3D& p, const Point3D& d, double length, double* lift,
                       Point3D* contact);
int contactDropQuadsSub(const SurfaceModel* model, const std::int32_t* facets, int count,
                        const Point3D& p, const Point3D& d, double length, double* lift,
                        Point3D* contact);
// Dispatcher by facet type: with sub-models when the model has any. Results as above.
int contactDropAlongAxis(const SurfaceModel* model, const std::int32_t* facets, int count,
                         const Point3D& p, const Point3D& d, double length, double* lift,
                         Point3D* contact);

// As the sweep over the model's own facets, but 1 with the contact of the first facet (in scan
// order) whose L + t reaches the model's tolerance; 0 free (contact = P); -1 as above.
int contactFirstTris(const SurfaceModel* model, const std::int32_t* facets, int count,
                     const Point3D& p, const Point3D& d, double length, Point3D* contact);
int contactFirstQuads(const SurfaceModel* model, const std::int32_t* facets, int count,
                      const Point3D& p, const Point3D& d, double length, Point3D* contact);
int contactFirstAlongAxis(const SurfaceModel* model, const std::int32_t* facets, int count,
                          const Point3D& p, const Point3D& d, double length, Point3D* contact);

// ---- tool-axis check --------------------------------------------------------------------------

// The cutter moved down its unit axis a from P + L a to P (D = -a). With a grid the candidates are
// the facets of the cell at P + s a in plan, s = sin(maxTilt) L / 2; the sub-models' facets are
// swept too. Returns kContactFree when nothing counts: no contact, a lift below the model's
// tolerance, or, outside strict mode, a contact K at or below the tip along the axis
// ((K - P) . D > -0.00001); kContactHit for a contact; kContactFailed when the sweep fails.
int contactCheckToolAxis(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                         double length, const TriangleGrid* grid, double maxTilt);
int contactCheckToolAxisTris(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                             double length, const TriangleGrid* grid, double maxTilt);
int contactCheckToolAxisQuads(const SurfaceModel* model, const Point3D& p, const Point3D& axis,
                              double length, const TriangleGrid* grid, double maxTilt);
// Strict mode of the check for one facet type: every contact counts. Off at load and after a
// run-start reset.
void contactSetStrictTriangles(int on);
void contactSetStrictQuads(int on);
// The strict modes as they are set (for callers that switch them and put them back).
int contactGetStrictTriangles();
int contactGetStrictQuads();

// ---- the tool-axis check over a plan index ----------------------------------------------------

// The own facets of a model without sub-models listed by the plan cells their boxes cover, for
// the many checks of one model at many axes: contactCheckToolAxisIndexed scans only the facets
// within the cutter's reach of the sweep. The index holds the model's facet arrays, not a copy: it
// serves while they stand unchanged. Null when the model has sub-models, no facet boxes or no
// facets, and when memory runs out (the callers then check without it).
struct ContactPlanIndex;
ContactPlanIndex* contactPlanIndexNew(const SurfaceModel* model) noexcept;
// Null is ignored.
void contactPlanIndexFree(ContactPlanIndex* index);
// contactCheckToolAxis without a grid, the same answer for every pose (the facets it passes by
// lie beyond the cutter's radius from the sweep), its facets those of the index; an index that
// does not hold the model's facets (null among them) leaves the check to contactCheckToolAxis.
int contactCheckToolAxisIndexed(ContactPlanIndex* index, const SurfaceModel* model,
                                const Point3D& p, const Point3D& axis, double length);

// ---- cone sweeps ------------------------------------------------------------------------------

// A cone with a flat bottom of radius r0 at height h0 above the tip, widening linearly to radius
// r1 at height h1 (a cylinder when r0 = r1), its axis -D, moved like the cutter. A model point at
// distance o from the motion line with o <= r1 - 0.00001 gives L + t = (height of the point above
// the tip along -D at P) - (h0 + max(o - r0, 0) (h1 - h0) / (r1 - r0)); a true cone
// (r0 < r1 - 0.00001) tries each triangle's corners and each edge at its point nearest the motion
// line, then the caps that are on (top: a disc of r1 at h1, bottom: r0 at h0) as flat end mills.
// A lift counts when L + t reaches the model's tolerance, scaled by (h1 - h0) / (r1 - r0) when
// neither difference is below 0.00001. Moving down, the scan stops at the first facet whose top
// lies below the cone's lowest point at P.
// contactConeHitsFacets: every own facet, both caps. contactConeHitsModel: the facets of the grid
// cell at P - s D (s = sin(maxTilt) L / 2; all without a grid) with the caps of capFlags
// (kContactCapTop, kContactCapBottom), then every sub-model's facets with the same caps. Both
// return 1 at the first facet that counts, else 0 (also for a null model or a direction without
// length).
int contactConeHitsFacets(const SurfaceModel* model, const Point3D& p, const Point3D& d,
                          double length, double r0, double r1, double h0, double h1);
int contactConeHitsModel(const SurfaceModel* model, const Point3D& p, const Point3D& d,
                         double length, double maxTilt, const TriangleGrid* grid, int capFlags,
                         double r0, double r1, double h0, double h1);

// ---- the point drop through this module -------------------------------------------------------

// Installs the model's own facets (facets, box arrays, z range of its box, miss-report flag) as
// the set of the triangle or four-corner point drop. Null is ignored.
void contactSetDropModel(const SurfaceModel* model, int flag);
// Installs the model (flag 0) and drops its cutter at P's x and y from below the model (start
// height boxMin.z - R - 1, reference height boxMax.z + R), candidates from the model's grid cell
// at P (all facets without a grid). *out = (P.x, P.y, resting height of the cutter's reference
// point), *flag = the contact kind (0 when nothing was touched). Returns the point drop's result
// (0 nothing touched, 1, 2); -1 for null arguments or a model without cutter.
int contactDropAtPoint(const SurfaceModel* model, const Point3D& p, Point3D* out, int* flag);
// The cutter override of the profile samples of one facet type (3 or 4; other types are
// ignored, and read as off).
void contactSetToolOverride(int facetType, int flag, const CutterShape* cutter);
int contactGetToolOverride(int facetType, CutterShape* out);

// ---- link-move settings -----------------------------------------------------------------------

// Receiver of the link-move limits: the largest tool-axis angle step (radians) and the flag that
// makes link moves be tested against the holder collision model.
using ContactIpolLimitsFn = void (*)(double angleStep, int check);
// Installed by the cycles when the library loads; null removes it. Not reset by a run.
void contactSetIpolLimitsFn(ContactIpolLimitsFn fn);
// Passes the angle (degrees, converted to radians) and the check flag to the installed receiver,
// for every facet type, and keeps them (contactGetIpolAngle). Without a receiver they are only
// kept.
void contactSetIpolAngle(int facetType, double angleDegrees, int check);
// The angle (radians) last set; *check (when not null) its flag.
double contactGetIpolAngle(int* check);

// Run-start reset and test seam: strict modes off, link-move settings 0 (the receiver stays).
void contactResetState();
