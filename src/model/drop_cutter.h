// drop_cutter.h - the innermost step of every drop query: the resting height of a tool with a
// vertical axis lowered onto one triangle or four-corner facet, with the contact point and the
// kind of contact, for the ball, flat end mill, torus and cone band. Facet, edge and vertex
// contacts are tried in a fixed order with fixed tolerances; nothing here allocates.
//
// Heights are those of the tool's reference point: the ball centre (tip + R), the flat end
// mill's tip, the plane of the torus' tube centres (tip + corner radius), the cone band's tip.
#pragma once

#include <cstdint>

#include "geometry/vec.h"
#include "model/cutter_shape.h"
#include "model/surface_model.h"

// Work record of one drop of one shape onto one triangle.
struct TriangleDropRecord {
  Point3D v[3];         // the triangle's corners
  Point3D axis;         // plan position of the tool axis and a reference height above the model
  double bestHeight;    // in/out: the running best height
  Point3D contact;      // out: the point touched at the best height
  double radius;        // R (ball, flat end mill), R - c (torus)
  double flatRadius;    // R (ball, flat end mill), R - c (torus)
  double cornerRadius;  // c
  std::int32_t contactKind;  // 0 none; 2 flat bottom on a vertex or horizontal edge; 1 other
};

// The height at which every facet, edge and vertex test starts its local best: a contact is taken
// only above it, so a part whose heights (scaled, tool radius 10) lie below it is not seen at all.
// In tool radii it is 10,000 below the tool system's origin; the roughing refuses a part that lies
// lower (roughPartReachCheck).
inline constexpr double kDropNoHeight = -100000.0;

// Result codes of every drop routine below: 0 the best height was not raised; 1 raised by an
// edge, vertex or cone-band contact; 2 raised by a facet (plane) contact.

// Drops the cutter at axis (x, y; z a reference height above the model, on which no result
// depends) onto triangle tri. The ball and the cone band replace *bestHeight only by a strictly
// higher height, the flat end mill and the torus also by an equal one. When the result is
// non-zero *bestHeight, *contact and *contactKind are written, otherwise none of them.
// With the flat-only switch on, a triangle whose corner heights differ from corner 0's by 0.001
// or more gives 0 untested. An unknown cutter type gives 0. The out pointers must not be null.
int dropToolOnTri(const Tri3D& tri, const Point3D& axis, const CutterShape& cutter,
                  double* bestHeight, Point3D* contact, int* contactKind);

// The same for the two triangles (c0, c1, c2) and (c0, c2, c3) of a four-corner facet, the second
// with the best height left by the first; the flat-only switch is ignored. For the torus, a
// contact in the plane of the flat bottom reports the axis position in plan.
// Returns 2 when either triangle returned 2, else 1 when either raised, else 0.
int dropToolOnQuad(const QuadFacet& quad, const Point3D& axis, const CutterShape& cutter,
                   double* bestHeight, Point3D* contact, int* contactKind);

// Shape routines on a filled record; each returns a result code and raises the record's best
// height, contact point and contact kind.
// Departure: on an exactly level facet the flat end mill and the torus stop at the first test that
// reaches the facet's height (plus c for the torus), which no later test can beat, and decide the
// plane test and an edge with an end under the flat bottom without divisions and roots where a
// margin makes the answer certain: the same answers to the bit as every test in turn, several times
// faster. The torus passes over an inclined edge without solving its contact offset when the
// contact lies off the edge at both ends of the solve's bracket.
int dropBallTriangle(TriangleDropRecord* rec);
int dropFlatTriangle(TriangleDropRecord* rec);
int dropTorusTriangle(TriangleDropRecord* rec);
// The cone band from radius r1 at height h1 above the tip to r2 at h2, closed at the top by a
// disc of radius r2: vertex and edge contacts on the band, the disc as a flat end mill.
int dropConeTriangle(TriangleDropRecord* rec, double r1, double r2, double h1, double h2);

// An upper bound of how far the cutter's reference point can stand above a point it touches
// at plan distance rho (or farther) from the axis: ball sqrt(R^2 - rho^2), flat end mill 0, torus
// c within R - c and the corner's height beyond; -infinity when rho > R (no contact there), and
// +infinity (no bound) for the cone band, a torus whose corner radius exceeds its radius, or an
// unusable radius. Every contact dropToolOnTri finds obeys it: a facet whose highest corner plus
// this bound at the facet's plan distance lies below the running best cannot raise it.
double dropLiftBound(const CutterShape& cutter, double rho);

// Slack of the reach bounds: plan gaps are taken this much (relative to the coordinates) nearer
// and bounds this much (relative to the heights) higher than computed, so that a bound holds for
// the heights the tests compute, rounding included. The plane tests of facets close to vertical
// divide by cosines down to 1e-7, which lifts their rounding from 1e-16 to about 1e-9 relative:
// the slack stays a thousand times above that.
constexpr double kDropLiftSlack = 1e-6;

// Derives the taper ring of a cutter (cutterTaperRing) into the module's ring; dropGetTaperRing
// reads it.
void dropDeriveTaperRing(const CutterShape& cutter);
const TaperRing* dropGetTaperRing();

// The flat-only switch of dropToolOnTri (the flat-area search turns it on around its drops).
void dropSetFlatOnly(int on);

// Test seam: with the switch off (on by default) the drops skip nothing by the reach bound
// (dropLiftBound), neither edges here nor facets in the point drop: the plain scan, the oracle
// of the bounded one. dropReachBounds reads the switch.
void dropSetReachBounds(int on);
int dropReachBounds();

// Test seam: flat-only switch off, reach bounds on, taper ring cleared.
void dropResetState();
