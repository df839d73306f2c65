// angle_windows.h - collision-free angle windows of one point: probes of an axis built from C and
// tilt against the holder queries, scans and bisections on one angle, recursive free-angle
// searches, the window searches that set the tilt or C window of one AngleEntry, the checks that
// neighbouring windows overlap, and the frame-cone window rules.
//
// A probe is free when holderQueryCollision answers 1, or always while the angle check
// (avoidSetAngleCheck) is off. Angles are radians.
#pragma once

#include "fiveaxis/angle_table.h"
#include "geometry/vec.h"

// Steps of the scans, stop width of the bisections and of the tilt search, and the largest move
// of a tilt bisection accepted without testing the tilt half-way.
inline constexpr double kAvoidScanStepC = 0.087;
inline constexpr double kAvoidScanStepTilt = 0.05;
inline constexpr double kAvoidBisectStop = 0.005;
inline constexpr double kAvoidTiltSearchStop = 0.005;
inline constexpr double kAvoidBisectMaxMove = 0.348;

// ---- probes, scans and bisections --------------------------------------------------------------

// The holder query at position with axis (1 free), or 1 while the angle check is off. element
// gets the query's triangle index (may be null).
int avoidProbeAxis(const Point3D& axis, const Point3D& position, int* element);
// 1 when the axis at (c, tilt) is free at position (a vertical axis for |sin tilt| < 0.00001).
int avoidProbeAngles(double c, double tilt, const Point3D& position);
// 1 when every C = low + k 0.087 (k = 1, 2, ...) below high - 0.087 + 0.00001 is free (also when
// there is none); 0 at the first colliding one (out = that C), at the first C to scan when the
// tilt is vertical, and for bounds that are not finite.
int avoidScanC(double low, double high, double tilt, const Point3D& position, double* out);
// The same over the tilts low + k 0.05; 0 also at a scanned tilt with |sin| < 0.00001.
int avoidScanTilt(double low, double high, double c, const Point3D& position, double* out);
// Bisects between a free C and a colliding one down to 0.005: 1 with out = the free end; 0 for a
// vertical tilt (out untouched).
int avoidBisectC(double freeC, double hitC, double tilt, double* out, const Point3D& position);
// The same on the tilt at c: 1; 0 when out lies more than 0.348 from the free start and the tilt
// half-way between them collides (out written all the same).
int avoidBisectTilt(double freeTilt, double hitTilt, double c, double* out,
                    const Point3D& position);
// Width below which the halving of avoidFindFreeC stops at tilt: the search step measured where
// the axis moves, sin |tilt| dC, so never below the step itself (step / |sin tilt|; the step for
// a vertical tilt).
double avoidFreeCStop(double tilt);
// Some free C strictly inside (low, high) by halving, down to avoidFreeCStop(tilt): 1 with out;
// -1 when none was found, the tilt is vertical, or the bounds are not finite.
//
// Departure: the halving stops at the search step measured on the axis's own path (a change dC
// moves the axis by sin |tilt| dC), where the described search halves C itself down to the step.
// At a tilt of 5 degrees the step of 0.005 in C moves the axis by 0.0004: the described search
// tries over a thousand Cs in a range of 180 degrees before it gives up, most of them a fraction
// of the tilt search's own resolution (0.005 of axis) apart. The midpoints tried are the first
// levels of the same halving, in the same order, so the C found is the one the described search
// finds unless a free window narrower than 0.005 of axis motion comes before it; a search that
// finds nothing here finds nothing with the described step only when every free C lies in such
// a narrow window. The described search is kept by the tests as the oracle of this one.
int avoidFindFreeC(const Point3D& position, double low, double high, double tilt, double* out);
// Some free tilt strictly inside (low, high) by halving down to 0.005: 1 with out, else -1.
int avoidFindFreeTilt(const Point3D& position, double low, double high, double c, double* out);

// ---- windows of one entry ----------------------------------------------------------------------

// The collision-free tilt window at the entry's C, narrowed from [tiltMin, tiltMax]. 1, or 0 when
// none was found.
int avoidTiltWindow(AngleEntry* entry, const Point3D& position);
// A window of entry that starts at a free tilt inside prev's window and is swept out in steps of
// 0.05 down to 0 and up to tiltMax. 1, or 0 when prev's window holds no free tilt at entry's C.
int avoidTiltWindowFromPrev(const AngleEntry* prev, AngleEntry* entry, const Point3D& position,
                            double tiltMax);
// The C window around the entry's C within [C - below, C + above] at its tilt, with a free middle.
// 1, or 0 (a vertical tilt, or no free middle).
int avoidCWindowAround(double above, double below, const Point3D& position, AngleEntry* entry);
// The C window within [C - below, C + above] by probing the ends and scanning the interior. 1; 0
// when there is none (status -1).
int avoidCWindowAsym(AngleEntry* entry, const Point3D& position, double above, double below);
// The same within [C - halfWidth, C + halfWidth], testing only the middle of the interior.
int avoidCWindowSym(double halfWidth, const Point3D& position, AngleEntry* entry);
// avoidCWindowAround with both half-widths h and only the first middle test: 1 free, else 0.
int avoidCWindowSymFromC(double halfWidth, const Point3D& position, AngleEntry* entry);

// ---- overlap of neighbouring windows -----------------------------------------------------------

// Marks with status -1 every entry (but the last, which is only a neighbour) whose tilt window
// misses a neighbour's. 1 when none was marked, else 0.
int avoidCheckTiltOverlap(AxisAngleTable* table);
// The same on the unwrapped C windows; a window whose C max is not above its C min counts as the
// window across the turn. 1 when none was marked, else 0 (also when memory runs out).
int avoidCheckCOverlap(AxisAngleTable* table);

// ---- frame-cone rules --------------------------------------------------------------------------

// The tilt window at azimuth c (tool system) of the axes inside the cone of half-angle maxTilt
// around the Z axis of the ORIG system: 1 with [tiltMin, tiltMax] within [0, pi]; -1 when the
// cone holds no axis of that azimuth (window [pi, 0], empty).
int avoidConeTiltLimits(double c, double maxTilt, double* tiltMin, double* tiltMax);
// The C window at tilt t of the same cone: 1 with [cMin, cMax]; 2 when every C is inside
// ([c - pi, c + pi]); 0 when none is ([c + pi, c - pi]); -1 when the ORIG Z axis is vertical in
// the tool system.
int avoidConeCLimits(double t, double c, double maxTilt, double* cMin, double* cMax);
