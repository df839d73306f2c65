// emit_macro_send.h - how the emitter gets the tool into and out of a cut run: an approach or
// retract macro laid onto the part before it is sent, and the way to a macro's top or a run's
// start (a link dropped along the part when the start is near, else the link move up, across and
// down).
#pragma once

#include "cycles/approach_macro.h"
#include "cycles/machining_params.h"
#include "geometry/vec.h"

struct SurfaceModel;

// Results of the macro sends and links besides 0.
inline constexpr int kEmitNoConnect = -1;   // no collision-free connect macro (message 6103)
inline constexpr int kEmitNoPoint = -2;     // the holder check left nothing of the macro
inline constexpr int kEmitSendFailed = -3;  // a point could not be sent
inline constexpr int kEmitCollision = -4;   // no collision-free link or retract
// Messages of the macro sends.
inline constexpr int kEmitMsgNoMemory = 763;
inline constexpr int kEmitMsgNoConnect = 6103;
inline constexpr int kEmitMsgRetractGouge = 5501;
// Distance from the tool within which a dropped macro's top counts as reached.
inline constexpr double kEmitMacroReached = 0.01;

// Sends an approach from its second-to-last point back to point 0, a retract from point 1 on (the
// point where the tool stands is not sent again). 0 or the first negative result of the point
// emitter.
int emitMacroPoints(const MoveMacro* macro, int code);
// Sends a macro. Unless it is straight up (kind 0), a contour ramp (8, 28), vertical in plan
// (kind 20) or the model holds no triangles and no sub-models, the macro is first dropped onto the
// part and holder-checked; without memory for that (message 763) it goes out as built. link -1:
// no link before the macro; 0 or 1: a link to the macro's top first, with this near flag. A
// retract ends with the move along its shift vector. "*SEG_OPT" is off for the links made here.
// With the holder grid of the five-axis holder check in params, the dropped macro is checked
// with the holder along its axes: a collision cuts it short, the way to its new top a link.
// 0; -2 the holder check left no point, or could not be made; -3 sending failed; -4 a retract's
// last move gouges (back-draft mode 2); or the link's negative result.
int emitMacroTested(MoveMacro* macro, const MachiningParams* params, const SurfaceModel* model,
                    int link);
// Gets the tool to target (direction: the point after target on the way, for a connect macro):
// nothing when it stands there already with the macro axis; a near start (nearFlag 1, staying
// down allowed) by the straight link dropped along the part, when that neither climbs over
// something nor hits the holder; otherwise the link move. A direct link that fails goes over the
// clearance plane instead. 0; -1 no connect macro at an axis change ("*SEG_OPT"); -3 sending
// failed; -4 collision.
int emitConnectMacro(const Point3D& target, const Point3D& direction, int nearFlag,
                     const MachiningParams* params, const SurfaceModel* model);
// The link move from the last path point (none when no point is valid) to target inside the
// "link" output block, the reduced feed off meanwhile. A direct link ("*ZUST_EILGANG" 1) that
// finds no free way is followed by the full link over the clearance plane from where the tool
// then stands. With the five-axis link mode of params set, the link goes round the rotary axis
// instead (emitRetract5x with height and zOffset); nearFlag is not read. The link's result, -2 (no
// free way) turned into -4.
int emitLinkMove(const SurfaceModel* model, double height, int nearFlag, double zOffset,
                 const MachiningParams* params, const Point3D& target);

// A link that finds no free way: the refusal that follows names where the tool stands (the last
// path point, with its axis), the place it cannot be got away from.
void emitNoteBlockedLink();

// Test seam: the link move that emitLinkMove calls, in place of the real one (null: the real one
// again). The run-start reset removes it.
using EmitLinkMoveFn = int (*)(const SurfaceModel* model, const MachiningParams* params,
                               const Point3D* last, const Point3D* next, const Point3D& fromAxis,
                               const Point3D& toAxis);
void emitSetLinkMoveFn(EmitLinkMoveFn fn);
// Run-start reset: the real link move.
void emitMacroSendResetState();
