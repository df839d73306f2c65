// retract_link.h - the five-axis link and retract moves: how the tool leaves a cut, travels and
// reaches the next start without the tool, shank, holder or head touching the part while its
// axis turns from one orientation to another. Lift heights along the tool axes and travel heights
// are searched by holder tests (the queries of link_queries.h) with the tool lowered by the
// clearance distance along its axis, so that every move keeps that clearance.
// Also the link angle step of the interpolated moves for quad models, the contact tests of the
// link ends and the five-axis retract around a rotary axis.
#pragma once

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

// Every search for a free height or lift gives up at this distance (scaled units): an
// unavoidable collision.
inline constexpr double kRetractSearchLimit = 1000.0;
// Result of a search or strategy that reached the limit.
inline constexpr int kRetractCollision = -2;
// A straight test move of more samples than this is first tried at 21 evenly spaced samples.
inline constexpr int kRetractPrescreenAbove = 500;
// A turning travel is split into at most this many steps.
inline constexpr int kRetractMaxTurnSteps = 100;
// The smallest search step: a model without a usable cutter or tolerance must not make the
// searches endless.
inline constexpr double kRetractMinStep = 0.01;
// "* Unsolvable retract collision": a link end that fails its contact tests.
inline constexpr int kRetractMsgUnsolvable = 5501;
// Clearance feed alias of the link travel.
inline constexpr int kRetractClearFeedAlias = 7;

// Everything a link reads of the model and the region parameters, taken once per link.
struct RetractLink {
  const SurfaceModel* model = nullptr;
  const MachiningParams* params = nullptr;
  double clearance = 0;     // D: every test lowers the tool by D along its axis
  double plane = 0;         // H: travel height of retracts and full links
  double step = 0;          // t: half the cutter radius (at least kRetractMinStep)
  double cutterRadius = 0;  // of the model's cutter, else of the region's tool
  int quadModel = 0;        // points go through the link moves' own emitter half
};

// Fills link from the model (null allowed: the region's tool stands in for its cutter) and the
// region parameters. Returns 1; -20 for null params.
int retractLinkSetup(const SurfaceModel* model, const MachiningParams* params, RetractLink* link);

// The link from point from (null: an approach only) to point to (null: a retract only), the tool
// axis going from fromAxis to toAxis. The strict contact modes, the drop-check and mesh-model
// switches and the holder's tool check are switched on for its duration and restored afterwards.
// A direct link that cannot be found falls back to the full link over the clearance plane.
// Returns 0 when both points are null, 1 done, -2 unavoidable collision, -3 sending failed, -20
// null params.
int retractLinkMove(const SurfaceModel* model, const MachiningParams* params, const Point3D* from,
                    const Point3D* to, const Point3D& fromAxis, const Point3D& toAxis);

// The four strategies. 1 done, -2 unavoidable collision, -3 sending failed.
// Down from the clearance plane (or higher) to n with axis b.
int retractApproachOnly(const RetractLink& link, const Point3D& n, const Point3D& b);
// Up from l along axis a, then to the clearance plane (held-back rapid block).
int retractRetractOnly(const RetractLink& link, const Point3D& l, const Point3D& a);
// Between close starts without the clearance plane: the bridge ("*RAPID_LOGIC" 0) or the rapid
// variant.
int retractDirectLink(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                      const Point3D& b);
// Up, across at the travel height with the axes tilted back to "*MAX_PLANE_ANGLE", and down.
int retractFullLink(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                    const Point3D& b);

// ---- searches and tests (all holder tests through linkQueries().collision) ------------------

// The points (1 - f) p0 + f p1, f = i / n, i = 0..n, n = trunc(|p1 - p0| / s) + 1, each with axis
// a turned toward b by f times their angle, are asked as given (callers lower them). Above
// kRetractPrescreenAbove samples, the 21 samples f = 0.05 i are asked first. 1 free, -2 at the
// first collision.
int retractTestMove(const RetractLink& link, const Point3D& a, double s, const Point3D& b,
                    const Point3D& p1, const Point3D& p0);
// *lift = 0 when e.z > plane; else the first d = 0, b, 2b, ... below kRetractSearchLimit whose
// climb from e + d x to (its x, y, max(plane, its z)), lowered by D along x, is free (tested
// with step b / 2). 1 found, -2 none.
int retractLiftAlongAxis(const RetractLink& link, const Point3D& x, const Point3D& e, double plane,
                         double b, double* lift);
// *e = 0 when the holder at t - D x is free; else the upper bound of a bisection (to within step)
// of the lift e along x in [0, kRetractSearchLimit] that frees t + (e - D) x. 1, or -2 when even
// the limit collides.
int retractPlaneLift(const RetractLink& link, const Point3D& x, const Point3D& t, double step,
                     double* e);
// Raises *u until the horizontal move from (u1.x, u1.y, u) - D a to (u2.x, u2.y, u) - D b is free
// (bisection to within step). 1, or -2 when it is not free at u + kRetractSearchLimit.
int retractBridgeHeight(const RetractLink& link, const Point3D& u1, const Point3D& u2,
                        const Point3D& a, const Point3D& b, double step, double* u);
// Raises *h until a flat disc of the holder envelope's tilted footprint, moved straight from
// above u1 to above u2 at *h - cutter radius - D, has no model facet above it (bisection to
// within step). Nothing to do without an envelope or a model. 1; -2 at the limit; -1 no memory.
int retractEnvelopeHeight(const RetractLink& link, const Point3D& u1, const Point3D& u2,
                          const Point3D& a, const Point3D& b, double step, double* h);
// Lifts *p along a at l and *q along b at n (both in: their lifts so far) so that the straight
// move between the lifted ends, lowered by D, is free; equal axes first level the lower end with
// the higher. 1, or -2 when 1000 more on both ends does not free it.
int retractLiftEnds(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                    const Point3D& b, double step, double* p, double* q);
// The lifts of retractLiftEnds, shortened by a middle point m with axis k where one shortens the
// link (fractions 0.4, 0.6, 0.8 of the lifts). 1 with a middle point, 0 without, -2 failed.
int retractLiftWithMidPoint(const RetractLink& link, const Point3D& l, const Point3D& n,
                            const Point3D& a, const Point3D& b, double step, double* p, double* q,
                            Point3D* m, Point3D* k);
// Sends the straight move from p to q in n steps whose axes turn from fromAxis to toAxis, each by
// at most arccos(cosLimit) (n at most kRetractMaxTurnSteps; 100 for a limit of 1 and a turn).
// p itself is not sent. 0, or the first negative result of the sender.
int retractSendTurningMove(const RetractLink& link, const Point3D& p, int code, double cosLimit,
                           const Point3D& q, const Point3D& toAxis, const Point3D& fromAxis);

// ---- contact tests of the link ends -----------------------------------------------------------

// The switch that makes the retract-only move test its end point's contact along the axis and
// along +z first (0 at load and after a run-start reset). Left unwired: nothing calls it, so the
// two tests below and their message 5501 are reached only by the tests.
void retractSetEndContactTests(int on);
// 1 when the tool along axis at e is free over the tool's free length and the climb by that
// length along the axis passes retractTestMove (step the cutter radius, at least 0.1); else -2.
int retractCheckAxisContact(const RetractLink& link, const Point3D& e, const Point3D& axis);
// The same along +z.
int retractCheckVerticalContact(const RetractLink& link, const Point3D& e);

// ---- link angle step of quad models ----------------------------------------------------------

// Stores the angle (degrees, kept in radians) and the check flag of the interpolated link moves
// of quad-facet models.
void contactSetIpolQuad(double angleDegrees, int check);
// The stored angle (radians); *check (when not null) its flag.
double retractIpolQuad(int* check);

// ---- the five-axis retract around a rotary axis ---------------------------------------------
// The rotary axis runs through the tool system's origin. The helpers below take points about that
// origin; the two emitting calls take the emitter's points, which a computation centred on the
// part has off it across the tool axis (csysToolOrigin), there and back.

// (-z, y, x) of a when its x and y are below 1e-5, else (-y, -x, z): a vector off the axis a.
Point3D retractPerpendicular(const Point3D& a);
// *foot = (q . a) a; *out = *foot + r u, u the unit direction from the foot toward q, or
// retractPerpendicular(a) when q lies on the axis (within 1e-5). 1 in that case, else 0.
int retractPointAtAxisDistance(const Point3D& a, double r, const Point3D& q, Point3D* out,
                               Point3D* foot);
// |q - o| - |p - o|.
double retractDistanceGain(const Point3D& p, const Point3D& q, const Point3D& o);
// The local frame of point p about the rotary axis w (through the origin): radial unit u,
// tangential unit t = w x u, and w. 1; 0 when p lies on the axis (u from retractPerpendicular).
int retractAxisFrame(const Point3D& w, const Point3D& p, Point3D* u, Point3D* t);
// Re-sets the axes of the points strictly between first and last so that each keeps its angles
// to the local frame, blended from the first point's to the last point's by arc length. 1; -20
// for a list without axes or indices outside it.
int retractTurnArcAxes(PathList* path, const Point3D& w, int first, int last);
// Appends to path (which carries axes) the arc about the unit axis w from p to q, excluding both,
// in steps of stepAngle (radians): feet and radii blended, parameters the running arc length. The
// first point takes fromAxis, the last toAxis, a middle point its radial direction when the two
// are opposite; between them the axes turn with the frame. Returns the points appended; -1 when
// an insert fails; -20 for bad arguments (no path or axes, stepAngle <= 1e-9, w without length).
int retractArcAroundAxis(PathList* path, const Point3D& w, const Point3D& p, const Point3D& q,
                         const Point3D& fromAxis, const Point3D& toAxis, double stepAngle);

// The settings of the five-axis retract, taken from the region parameters' five-axis link mode
// and link values. Nothing in the system sets them: a host that fills them selects this retract
// for the links and the final retract of the emitter.
struct Retract5xSettings {
  int mode = 0;             // linkMode5x: 0 off; 1 the arc's points go with the clearance feed
  double distance = 0;      // linkValue1: retract distance r from the rotary axis (fed)
  int aboutX = 0;           // linkFlag2: the rotary axis is x instead of z
  int arc = 0;              // linkFlag3: travel on an arc at the arc height
  double arcHeight = 0;     // linkValue4: radius of that travel
  int toSecondHeight = 0;   // linkFlag5: the retract to the plane ends at the second height
  double secondHeight = 0;  // linkValue6: that height (z)
};
Retract5xSettings retract5xSettings(const MachiningParams& params);

// The retract to the clearance plane about the rotary axis, from the emitter's last path point L
// with its output axis: the feed move out to the retract distance r (at most the clearance plane
// H) when that gains more than 1e-5 over L's radius, the rapid move out to radius H when H is above
// r, and with the second-height switch the rapid move to (L.x, L.y, second height). Returns 0
// (nothing to do without a valid last point); -3 sending failed; -20 null params.
int emitRetractToPlane5x(const MachiningParams* params);
// The link about the rotary axis from the emitter's last path point L (output axis) to target T
// (the emitter's macro axis), to be sent inside the caller's "link" block: out to radius r (fed)
// and to the radius height (rapid) as in emitRetractToPlane5x; with the arc switch out to the arc
// height and round on the arc (retractArcAroundAxis, step the approach step angle) to above T,
// else round at the radius height; then in to the clearance distance D above T along T's radial
// direction (rapid) and to T (fed). The arc's points go with the clearance feed in mode 1. Without
// a valid last point only the way in above T is sent. zOffset (the cutter's) does not move points
// here: L and T are tip points already. Returns 1 done; -1 no memory; -3 sending failed; -20 null
// params.
int emitRetract5x(const MachiningParams* params, const Point3D& target, double height,
                  double zOffset);

// Run-start reset: contact tests off, quad angle step 0.
void retractLinkResetState();
