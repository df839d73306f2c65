// point_drop.h - the highest resting position of the tool over one plan position: the installed
// facet set's candidates (a grid bucket, or all facets) are rejected by plan box, scanned until
// the first facet below the running threshold (facets are sorted by descending highest z), and
// the cutter is dropped onto each remaining one. Triangle and four-corner facet sets are twins.
//
// The installed sets are process-wide state: install once, drop often, and switch to one
// sub-model at a time with a push followed by its pop. Nothing here allocates or frees.
#pragma once

#include <cstdint>

#include "geometry/lists.h"
#include "geometry/triangle_grid.h"
#include "geometry/vec.h"
#include "model/drop_cutter.h"
#include "model/surface_model.h"

// Installs a triangle set: the list, the per-facet box arrays (index-aligned with the list and
// sorted with it by descending highest z), the height range zlo..zhi of facet contacts that
// count for result 2, and the miss-report switch. The arrays stay the caller's.
void dropSetTriModel(const Tri3List* triangles, const Point3D* boxMin, const Point3D* boxMax,
                     double zlo, double zhi, int missReport);
// Installs a four-corner facet set (same remarks).
void dropSetQuadModel(const QuadFacet* quads, int quadCount, const Point3D* boxMin,
                      const Point3D* boxMax, double zlo, double zhi, int missReport);

// Saves the installed triangle list and box arrays into the one saved slot and installs the
// sub-model's; the pop restores the saved set. The height range is kept. A push must be followed
// by its pop before the next push. A null sub-model installs an empty set.
void dropPushTriSubModel(const SubModel* sub);
void dropPopTriSubModel();
// The four-corner twins (the count is saved and replaced too).
void dropPushQuadSubModel(const SubModel* sub);
void dropPopQuadSubModel();

// Drops the cutter at (position->x, position->y) onto the candidates of the installed triangle
// set, raising position->z (the running best height, set by the caller to its start height) in
// place. refHeight is the z of the tool axis point handed to the single-facet drop (the model's
// highest z plus the cutter radius). candidates lists facet indices in ascending order (a grid
// bucket); null makes every facet a candidate and count is ignored; indices outside the set are
// skipped. *contact and *contactKind are those of the last raise; *contactKind is 0 when nothing
// raised the height.
// Returns 0 when no facet raised the height; 2 when some facet raised it by a facet contact and
// the best height right after lay within zlo..zhi; else 1. With the miss-report switch on, a
// query that touches nothing returns 1 (not for the cone band) with kind 0 and the contact
// (x, y, start threshold). Null position, cutter, contact or kind, or a non-finite x or y,
// return 0 with nothing written.
int dropPointTris(Point3D* position, double refHeight, const CutterShape* cutter,
                  const std::int32_t* candidates, int count, Point3D* contact, int* contactKind);
// The four-corner twin; its miss report returns 1 for the cone band too.
int dropPointQuads(Point3D* position, double refHeight, const CutterShape* cutter,
                   const std::int32_t* candidates, int count, Point3D* contact, int* contactKind);

// The plan reach of the cutter in the scans: a facet whose plan box lies farther than this from the
// drop position in x or in y is passed over (the shank's half diameter for the cone band, else the
// radius).
double dropPlanReach(const CutterShape& cutter);

// ---- finer candidate lists
// -------------------------------------------------------------------------

// A finer plan index over a triangle set's grid, for many drops of one cutter: each grid cell is
// cut into parts about the reach wide (at most 16 along each side), and a part lists, in the
// cell's order, the cell's facets whose plan boxes come within reach of the part; a cell's parts
// are made when a drop first asks for it, and the parts of at most 48 cells are kept (the oldest
// made are let go, and made again when asked). The triangle scan passes over a facet that misses
// the position in plan before it looks at the facet's height, so a part's list gives the same drop
// as the cell's whole list (dropPointTris, same result, height and contact). Not for the
// four-corner scan, which tests heights first. reach must be dropPlanReach of the cutter dropped;
// the box arrays and size (facet count) those of the installed set; the grid and arrays stay the
// caller's and must outlive the index. Null for a null grid or when memory runs out.
struct DropCellIndex;
DropCellIndex* dropCellIndexNew(const TriangleGrid* grid, const Point3D* boxMin,
                                const Point3D* boxMax, int size, double reach);
// The candidates at (x, y): the part's list, or the grid cell's list (as a drop takes it from
// the grid: a cell without a list gives a non-null list of count 0) where the index does not
// serve the position (a position clamped into the grid, a cell whose parts could not be made).
const std::int32_t* dropCellIndexCandidates(DropCellIndex* index, double x, double y, int* count);
void dropCellIndexFree(DropCellIndex* index);

// The stop poll of the triangle scan, for a caller whose drops run long (a drop net's column over
// a pile of facets): while on, the scan counts the candidates it examines, and kDropScanOwnWork
// for each scan, and polls the interrupt check whenever the count passes kDropScanPollWork. An
// answer of 1 (stop now) ends the scan at once as though nothing had been touched, and
// dropTriStopped answers 1 until the poll is set again. A scan meets a few dozen candidates on a
// sound model, so the poll comes every few thousand scans; on a pile of a million facets over
// one spot, many times within one scan. Off at load and after a reset: the other callers of the
// drop poll between their drops.
inline constexpr long kDropScanPollWork = 1L << 16;
inline constexpr long kDropScanOwnWork = 32;
void dropSetTriStopPoll(int on);
int dropTriStopPoll();
int dropTriStopped();

// Test seam: both sets empty, ranges -10000..10000, switches and the stop poll off.
void dropPointResetState();
