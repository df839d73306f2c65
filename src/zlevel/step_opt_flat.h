// step_opt_flat.h - the flat-area finder on two drop nets of a small tool: a node lies on a flat
// area when the normal drop and the drop onto horizontal triangles only give the same height.
// The connected flat areas of each height are traced (grid_bnd_trace.h) and written as boundary
// blocks into the plane-boundary file (step_opt.h).
#pragma once

#include "geometry/kont2d.h"
#include "zlevel/zlevel_list.h"

struct SurfaceModel;
struct IntMatrix;

// Factor applied to the cutter's radius, corner radius and z offset for the two nets.
inline constexpr double kStepOptFlatShrink = 0.2;

// Finds the flat areas of the model inside the region and appends their outlines, at height
// z_u + c - c', to the plane-boundary file (stepOptPlaneFile). Returns 1 done (also when nothing
// was found, and for a region narrower than 0.05); -1 model copy, net creation, height list,
// cell matrix, outline list or file failures; a net build's code. Departure: a cell matrix or an
// outline list that could not be made gave 1 after message 2001, the roughing going on without
// the flat areas to a toolpath the run called complete. Departure: under a negative allowance a
// the faces up to "*OBERFL" - a are outlined (the node heights below "*OBERFL" - a + c'); the
// bound was "*OBERFL" alone, and a face at the stock's top, the part's own top, kept its height.
// Their bottom, "*TIEF" - a (node heights from "*TIEF" - a + c'), lies under a negative allowance
// at the level list's lowest level where that is lower (levels->zmin less the cutter's corner
// radius, plus c'): the roughing cuts a face there that the allowance would take below its depth,
// which got no outline.
int stepOptFlatAreaBounds(const SurfaceModel* model, const Kont2D* region, ZLevelList* levels);
// stepOptFlatAreaBounds writing to the given path for the call.
int stepOptFlatAreaBoundsFile(const SurfaceModel* model, const Kont2D* region, ZLevelList* levels,
                              const char* path);
// As stepOptFlatAreaBoundsFile; the written heights (equal neighbours within 0.00001 merged) are
// then inserted into the level list with gap *MIN_STEPDOWN as plane levels.
int stepOptFlatAreaLevels(const SurfaceModel* model, const Kont2D* region, ZLevelList* levels,
                          const char* path);
// Debug dump of a matrix: one line of " 0" / " 1" per row into "<8-digit number>.txt" of the
// run's folder (geoDumpNumberedPath; nothing reaches it in a run). Returns 1 (also outside a run,
// writing nothing); -1 when the file does not open.
int stepOptDumpGrid(const IntMatrix* matrix);
