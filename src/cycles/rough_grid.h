// rough_grid.h - the drop grid of a roughing region: its geometry from the tool and the region's
// box, plane levels from grid heights (so that flat floors get a level of their own), the plunge
// point of a region when the user gave a start point, the order of the plunge cells, and the test
// of the first move from the plunge point.
//
// Lengths are scaled (tool radius 10). Run state: the plunge cell, the plunge point and the
// result of the last plunge search, and whether the run's first search with the start point was
// made (roughGridResetState).
#pragma once

#include <string>

#include "framework/global_params.h"
#include "geometry/kont2d.h"
#include "geometry/path_list.h"
#include "geometry/raster.h"
#include "geometry/vec.h"
#include "geometry/zlevel_records.h"
#include "model/surface_model.h"
#include "zlevel/zlevel_list.h"

// Smallest usable cell size; a smaller "*FRRADIUS" - "*AUFMASS_HORI" cannot span a grid.
inline constexpr double kRoughGridMinCell = 1e-5;
// Most nodes a drop grid may have (rows x columns): 2^28 float heights are a gigabyte.
inline constexpr double kRoughGridMaxNodes = 268435456.0;
// A region side shorter than this margin (0.025 at each end) spans no cell: w counts as 0.
inline constexpr double kRoughGridEdgeMargin = 0.05;
// Message and stop code of a drop grid that cannot be made.
inline constexpr int kRoughMsgNoDropNet = 1184;
inline constexpr int kRoughStopGrid = -32;
// Result of a plunge search without a valid node inside the region.
inline constexpr int kRoughNoNodeInside = -28;
// Start collision: result of roughCheckStartCollision when the run must stop.
inline constexpr int kRoughStartCollides = -3;

// The grid geometry of a region (g: the scaled parameter block). Cell size d = "*FRRADIUS" -
// "*AUFMASS_HORI", times "*GRID_FACTOR" when |factor| >= 0.00001. With "*ADJUST_GRID" and
// "*ZUSTELL_OK" the grid is aligned to the start point (mapped into the tool system); otherwise
// the region's width less 0.05 is split into equal steps of at most d (a width below 0.05 counts
// as 0 and gives the step d), the origin 0.025 inside the box less one step, and rows and columns
// reach one step beyond the box on each side. Returns 1; -32 with message 1184 (level 9) when
// d is below 1e-5 or not finite, the grid would have more than kRoughGridMaxNodes nodes or a
// count that is not finite, or the region or an output is null (outputs then untouched).
// A grid of too many nodes refuses with 1184 naming its cause: the region's size in tool
// diameters, the limit and the key to change ("<toolDiameter or *FRRADIUS> <value>: the region
// is <w> x <h> tool diameters, too large for the tool: ...").
int roughNetParams(const GlobalParams& g, const Kont2D* region, double* x0, double* y0, int* rows,
                   int* cols, double* colStep, double* rowStep);
// The nodes of the drop grid roughNetParams makes over a region of width w and height h (without
// the alignment to the start point, which adds at most a row and a column); +infinity when the
// cell size is unusable.
double roughNetNodeCount(const GlobalParams& g, double w, double h);

// Plane levels from the float grid: every valid node with slope flag 0, in row-major order,
// gives zlevInsert (list, offset + height, "*MIN_STEPDOWN", plane). Returns 1; -1 for a null
// list or net, a net without tables, or a failed insertion.
int roughLevelsFromNet2(ZLevelList* list, const FloatDropNet* net, double offset);
// The same for the nodes strictly inside the region (kontClassifyPoint 2) whose distance from
// the region's contours (outer and islands) is at least minDistance + 0.00001.
int roughLevelsFromNetInside(ZLevelList* list, const FloatDropNet* net, const Kont2D* region,
                             double minDistance, double offset);

// The plunge point of a region. The start point (world coordinates) is mapped into the tool
// system; when its plan position lies inside the region's outer contour it is kept (1), else it
// moves to the nearest of the lowest valid nodes inside the region (0, roughGridBoundaryPoints;
// at the run's first search, a start point outside this region and the regions after it in the
// list gets note kRoughMsgStartInPart, naming it as the job gave it and where the tool plunges
// instead; not with "*USEBNDZVAL", whose regions lie apart. Departure: the point was moved
// without a word).
// Of the four nodes around the point (lower-left first, each index clamped into the grid) the
// nearest one inside the outer contour becomes the plunge cell (x, y, node height, row, column,
// flag 1). Returns 1 or 0 with *cell and *point set (and stored as the plunge state); -1 when no
// node around the point lies inside; -28 no valid node inside the region; -20 null arguments or
// a net without tables.
int roughPlungePoints(const FloatDropNet* net, RasterCell* cell, Point2D* point,
                      const Point3D& start, const Kont2D* region);
// Of the valid nodes inside the chain segs (g2dWinding non-zero), sorted by height ascending,
// those within 0.1 of the lowest: the one nearest to p (the first on equal distance) in *out.
// Returns 1; -1 no memory; -28 no valid node inside.
int roughGridBoundaryPoints(const FloatDropNet* net, const Point2D& p, const Seg2D* segs, int n,
                            Point2D* out);
// lstSort / qsort comparator of two RasterCell by value (height), ascending.
int roughCompareCellZ(const void* a, const void* b);
// Orders the cells: the nearest to origin first (the tool system's origin in the cells'
// coordinates: csysToolOrigin, where the computation is centred on the part), then each next
// position gets the remaining cell nearest to the one before it (first one on ties). Lists of
// fewer than two cells stay. Returns 0.
int roughSortCellsByDistance(CellList* cells, const Point2D& origin);

// The test of a run's first move from the plunge point, with allowance above 0: 1 with
// "*ZUSTELL_OK" off, a path of fewer than two points, a first point more than 0.001 (in plan)
// from the stored plunge point, or a free move from the first to the second point; -1 without a
// message when the test found no memory (a collision is not known: memory's message is the run's);
// otherwise message 2003 (level 9) and -3 with "*XCOLL_STOP", message 2002 (level 9) and 0
// without.
int roughCheckStartCollision(const SurfaceModel* model, double allowance, const PathList* path);
// The test of a run's path (collCheckPath with the tolerance): 1 free (or stopped by the interrupt
// check); -1 without a message when the test found no memory; otherwise message 2003 and -3 with
// "*XCOLL_STOP", message 2002 and 0 without. Departure: a test that found no memory was taken for a
// collision (2003, then the run's 2001).
int roughCheckPathCollision(const SurfaceModel* model, double tolerance, const PathList* path);

// The plunge state of the last search.
struct RoughPlungeState {
  RasterCell cell;
  Point2D point;
  int found;   // 1 after a search that set the state
  int inside;  // the search's result: 1 start point inside the region, 0 moved onto the grid
  int fromStartPoint;  // 1 when the job's start point set it (roughPlungePoints)
};
const RoughPlungeState& roughPlungeState();
// Sets the plunge point (the start points of the outside-in strategy take this way).
void roughSetPlungePoint(const Point2D& p);
// The levels of the current region at which the job's start point cannot be the plunge point:
// its cell lies in the part there, or free areas of the level lie apart from the cell's own (the
// pocketing, started from an explicit point, clears only the area around it). The controller
// marks them while it classifies the levels (roughPlungeMarkLevel, every level of the region;
// roughPlungeClearLevels at the region's start); the region's pocketing then plunges such a level
// as without a start point. roughPlungeAsideAt: 1 for a level marked unusable (height within
// 1e-6), else 0. The marks are run state (roughGridResetState).
void roughPlungeClearLevels();
void roughPlungeMarkLevel(double z, int usable);
int roughPlungeAsideAt(double z);

inline constexpr int kRoughMsgCollisionStop = 2003;
inline constexpr int kRoughMsgCollisionSeen = 2002;

// A collision message of the roughing (kRoughMsgCollisionStop, kRoughMsgStartCollides) at level
// 9. With the allowance (scaled) 0 or more it is the number alone, "<code>,0", as ever. A negative
// allowance narrows the cutter, and its contour may put a start point or a path in the part that
// the collision check sees with the tool's own size: the text then names the allowance's key as
// the job gave it ("*AUFMASS" or "allowance") with its value, so the fault says what the job can
// change. Marks the collision told (roughCollisionTold) so that the stop it causes sends no second
// message for the same fault.
void roughSendCollision(int code, double allowance);
// The text roughSendCollision sends with a negative allowance (empty for 0 or more, or without
// memory for it).
std::string roughCollisionText(int code, double allowance);
// Whether a collision message was sent since roughCollisionToldReset (run state).
bool roughCollisionTold();
void roughCollisionToldReset();

void roughGridResetState();
