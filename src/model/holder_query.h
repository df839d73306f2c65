// holder_query.h - the questions put to the holder and head collision model: does the tool
// assembly, its tip at P and its axis along the unit vector A, collide, and with what? A vertical
// variant serves the three-axis checks, a contact variant names the point hit, and the tilt
// search finds the least change of the axis, within its vertical plane, that avoids a collision.
//
// The queries move the model's tool-side collision objects (holder, head, extension) and never
// change its bodies. A query on a model that was never built, or was freed, finds nothing: 1.
#pragma once

#include "geometry/vec.h"

// Results of holderQueryCollision and holderQueryContact.
inline constexpr int kHolderFree = 1;
inline constexpr int kHolderNoFrame = -1;       // the axis yields no frame
inline constexpr int kHolderPartHit = -2;       // simple build: head or holder meets the part
inline constexpr int kHolderMeshHit = -3;       // the holder meets the holder check mesh
inline constexpr int kHolderHeadMeshHit = -4;   // the head meets the head check mesh
inline constexpr int kHolderExtensionHit = -5;  // the extension meets the part
inline constexpr int kHolderToolHit = -10;      // cutter, shank or taper cone meet the part
inline constexpr int kHolderStockHit = -6;      // shank or holder meet stock the run has not cut
// Results of holderQueryAvoidTilt besides the mode of a found tilt.
inline constexpr int kHolderAxisFree = 0;
inline constexpr int kHolderUnavoidable = -2;
// Message of the tilt search, once per run.
inline constexpr int kHolderMsgTryAvoid = 6011;

// The stock test the cycles install (cycles/stock_holder.h): 1 when the tool above its free length,
// at P along A, meets stock the run has not cut (*where, when not null, a point of that stock),
// else 0. Without one installed no stock is known and the part alone is tested.
// Departure: the description tests the holder against the part alone (see cycles/stock_holder.h).
using HolderStockFn = int (*)(const Point3D& p, const Point3D& a, Point3D* where);
void holderSetStockFn(HolderStockFn fn);
// The stock test installed (null: none).
HolderStockFn holderGetStockFn();

// Places the tool-side objects at P along A (frame y = unit(A x z), or unit(A x y) when that is
// shorter than 0.00001; x = unit(y x A)) and tests, in order: simple build: part against head,
// part against holder (-2); full build: head mesh against head (-4), holder mesh against holder
// (-3), then, with the tool check on, the extension obstacle against the extension (-5); then the
// stock test (-6, where one is installed; also after -5, which it takes the place of: the
// extension stands for the cutter and hides no stock); then, with the tool check on, the cutter
// and shank along the axis over the reach length, and a tapered cutter's cone (-10).
// With index not null: -1 at first, and after an obstacle hit the index of the obstacle triangle
// that was hit. Returns a kHolder... result; -1 (not free) also when memory ran out
// (holderQueryNoMemory).
int holderQueryCollision(const Point3D& p, const Point3D& a, int* index) noexcept;
// Holder and head only, axis +z (no stock test: the three-axis checks' own): 1 free, -2 collision.
// The first vertical query after a tilted one puts the holder, head and extension objects back to
// the identity placement.
int holderQueryVertical(const Point3D& p);
// As holderQueryCollision; *out = P first, and for an obstacle hit (-2 to -5) the first vertex of
// the obstacle triangle hit (-6: the point of stock met), which is also stored as the model's last
// collision point. Null out: the answer alone. -1 (not free, *out = P) also when memory ran out
// (holderQueryNoMemory).
int holderQueryContact(const Point3D& p, const Point3D& a, Point3D* out) noexcept;
// The tilt search. 0 when A is free (unchanged). Otherwise, without avoid: the contact becomes
// the last collision point (not for a tool hit) and the result is -2. With avoid: message 6011
// once per run; a vertical axis gives -2; else tilts within A's vertical plane are tried (unless
// mode is 2: the clearance angle, (c + t0) / 2, 0, t0 / 2, 3 t0 / 4, 5 t0 / 8, t0 / 4; then, when
// the maximum tilt T exceeds t0, T, (T + t0) / 2, T / 4 + 3 t0 / 4 and t0 + 0.01 k below T; then
// t0 - 0.01 k above 0). The first free tilt is bisected toward t0 to 0.001; A becomes the free
// end and the result is mode when mode is not 0, else 1 when one of the first tries was free,
// else 2. No free tilt: the contact is stored (not for a tool hit) and the result is -2. Memory
// that ran out during the search (holderQueryNoMemory) answers -2 too, A unchanged: no free axis
// is known.
int holderQueryAvoidTilt(const Point3D& p, Point3D* a, int avoid, int mode) noexcept;

// Memory ran out inside a holder query or path check (std's containers threw there): records
// kGeoFailed under source in the geometry error record and fails the current output cycle's run
// as a whole (cycFailRun; message kHolderMsgNoMemory with it, once), so that the answer given in
// place of one (not free, a collision) never reaches the host as a finished toolpath. Returns
// kGeoFailed.
inline constexpr int kHolderMsgNoMemory = 2001;  // "* Kein Speicher frei"
int holderQueryNoMemory(const char* source) noexcept;

// Collision queries answered (holderQueryCollision and holderQueryContact, the tilt search's
// included) since the last reset, for benchmarks.
long long holderQueryCount();

// Run-start reset and test seam: the test answer of holder_query_test_seam.h removed, the count
// back to 0.
void holderQueryResetState();
