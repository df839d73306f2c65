// emit_macro_drop.h - macros and links laid onto the part: the tool dropped along a macro's shape
// or along a straight link, the checks of a dropped link (does it rise too high, does the holder
// hit), the gap a link must keep above the part, the helix collision test and the gouge tests of
// the back-draft mode. Every drop runs on a private copy of the model, so the caller's drop step
// and tolerance never change.
#pragma once

#include "cycles/approach_macro.h"
#include "cycles/machining_params.h"
#include "geometry/vec.h"

struct SurfaceModel;
struct PathList;
struct GuideCurve;

// Height a helix laid onto the part may rise above its start before it counts as colliding.
inline constexpr double kHelixRiseLimit = 0.1;
// Allowance reduction of the drops of the horizontal tangent-arc macros (kinds 3 and 23).
inline constexpr double kMacroReducedAllowance = 0.05;

// The macro's shape (an approach in reverse order, so that it runs from its top down to the run
// start) with the tool dropped onto the model along it: each point raised to where the tool rests
// on the part, never lowered below the macro. On a copy of the model whose drop step is capped by
// the macro's first step. Every point carries one axis (the macro axis for an approach, the
// output axis for a retract) and class 0; the path is thinned by "*STEP_MAX" and "*STEP_MIN".
// A new list (freed with pathListFree), or null when the model, the guide or memory fails.
PathList* emitDropMacroPath(const MoveMacro* macro, const MachiningParams* params,
                            const SurfaceModel* model);
// The tool dropped along guide (with its heights as floor) on a copy of the model, the axes turned
// from the output axis at the first point to the macro axis at the last. A new list, or null.
PathList* emitDropGuidePath(const SurfaceModel* model, const GuideCurve* guide,
                            const MachiningParams* params);
// The holder check of a dropped macro path (an approach checked from the run start up, then
// turned back), keep-ends mode 1: the check's result; the path may lose its colliding end.
int emitMacroHolderCheck(PathList* path, const MachiningParams* params, int approach);
// -4 when an interior point of the dropped path rises above the guide by more than the model's
// drop step (the link climbed over something); else, with a holder check set up (the parameters'
// height grid), the holder path check's result (keep-ends mode 3); else 1.
int emitCheckGuidePath(PathList* path, const GuideCurve* guide, const MachiningParams* params,
                       const SurfaceModel* model);
// How far a tool of at least the shank's radius, dropped along the straight line from above last
// to above target at the clearance plane less the clearance distance, rises above that height
// (less the cutter's z offset, at least 0) in *gap. 1 when the gap is not 0, 0 when it is, -4 when
// the drop fails.
int emitProfileLiftGap(const Point3D& target, const MachiningParams* params, const Point3D& last,
                       const SurfaceModel* model, double* gap);
// 1 when a helix approach (kind 6) about start, laid onto the model, rises more than
// kHelixRiseLimit above start; else 0 (also when the helix or its drop cannot be made).
int emitHelixCollides(const MachiningParams* params, const SurfaceModel* model,
                      const Point3D& start, const ApproachParams& a);
// The path cut before its first point that comes closer to a model triangle than the cutter
// radius less twice the drop tolerance: 0 when cut, 1 when clear.
int emitMacroGouges(PathList* path, const SurfaceModel* model);
// The straight move from b to a sampled every cutter radius (at least 0.1), ending at a, each
// sample tested as in emitMacroGouges: 0 at the first gouging sample, 1 when clear.
int emitMoveGouges(const Point3D& a, const Point3D& b, const SurfaceModel* model);
