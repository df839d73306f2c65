// emit_macro_drop.h - macros laid onto the part: the drop of a macro's shape onto the surface model
// and the helix collision test built on it.
#pragma once

#include "cycles/approach_macro.h"
#include "cycles/machining_params.h"
#include "geometry/vec.h"

struct SurfaceModel;
struct PathList;

// The macro's shape (an approach in reverse order) with the tool dropped onto the model along it,
// on a copy of the model whose drop step is capped by the macro's first step. A new list (the
// caller frees it with pathListFree), or null when the model, the guide or memory fails.
PathList* emitDropMacroPath(const MoveMacro* macro, const MachiningParams* params,
                            const SurfaceModel* model);
// 1 when a helix approach (kind 6) about start, laid onto the model, rises more than 0.1 above
// start; else 0 (also when the helix or its drop cannot be made).
int emitHelixCollides(const MachiningParams* params, const SurfaceModel* model,
                      const Point3D& start, const ApproachParams& a);
