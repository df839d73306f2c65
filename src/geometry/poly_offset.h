// poly_offset.h - offset of 2D point polygons vertex by vertex, and the removal of the loops such
// an offset makes where the polygon is narrower than twice the distance: the offset polygon is
// split at its self-crossings into simple loops (the sharpest left turn at every crossing) and the
// loops of positive area are kept. The five-axis tilt code offsets its boundary polygons here.
//
// A point polygon is an array of Point2D; it is closed when its first and last points agree within
// 0.00001 in x and in y (the closing point is repeated). Nothing here sets the error record.
#pragma once

#include <vector>

#include "geometry/vec.h"

// ---- the stack of further loops --------------------------------------------------------------

struct PolygonStackNode {
  int count;
  Point2D* points;  // own copy (framework heap)
  PolygonStackNode* next;
};
struct PolygonStack {
  PolygonStackNode* top;  // newest polygon
};

// An empty stack, or null when memory runs out. Freed with polyStackFree.
PolygonStack* polyStackNew();
// Frees the stack with all its polygons; accepts null.
void polyStackFree(PolygonStack* stack);
// Frees the polygons; the stack stays, empty. Accepts null.
void polyStackClear(PolygonStack* stack);
// Pushes a copy of count points. Returns 1; 0 for a null stack or count 0 (or less); -1 when memory
// runs out (the stack is unchanged).
int polyStackPush(PolygonStack* stack, const Point2D* points, int count);
// Copies the newest polygon into out (room for its count is the caller's duty), its count into
// *count, and removes it. Returns 1; -1 when the stack is empty; 0 for a null stack.
int polyStackPop(PolygonStack* stack, Point2D* out, int* count);
// Replaces the target's polygons by copies of the source's, pushed in the source's order from the
// newest, so the order is reversed. Returns 1; -1 when memory runs out (the target is then empty);
// 0 for a null stack.
int polyStackCopy(PolygonStack* target, const PolygonStack* source);
// The number of polygons on the stack (0 for null).
int polyStackCount(const PolygonStack* stack);

// ---- point polygons --------------------------------------------------------------------------

// Signed area by the shoelace sum over points 1..n-1 (the repeated closing point 0 is skipped; the
// successor of the last point is point 1, the predecessor of point 1 the last point).
double polyArea(const Point2D* points, int count);
// 1 when the area exceeds 0.1, -1 when it is below -0.1, else 0.
int polyOrientation(const Point2D* points, int count);
// Reverses the order of the points in place.
void polyReversePoints(Point2D* points, int count);
// The largest distance from the first point to any other point (0 for fewer than two points).
double polyMaxRadius(int count, const Point2D* points);
// Removes, of two consecutive points closer than tolerance, the earlier one, in place. Returns the
// new count.
int polyDropNearPoints(Point2D* points, int count, double tolerance);

// Offsets every vertex by distance along the left normals (see the .cpp for the corner rules) into
// out (room for capacity points); points closer than 0.01 to their predecessor are merged before
// and after. The input is not changed. Returns the offset point count (0 when one point or fewer
// is left); -2 for an edge shorter than 0.00001 at a vertex or a degenerate bisector; -1 when out
// is full.
int polyOffsetPoints(const Point2D* points, int count, Point2D* out, int capacity, double distance);

// Splits the polygon in points (count points, room for capacity) at its self-crossings and keeps
// the loops of area above 0.1: the first over points (the result), every further one pushed onto
// stack (reversed when orient is -1). Without crossings the polygon stays as it is and the result
// is count when its orientation is positive, else 0. Returns the first loop's point count (0 when
// no loop is kept); -1 when there are more crossings than points, the walk table is full, two
// consecutive points are closer than 0.00001, the first loop does not fit into capacity points or
// memory runs out. Only the first loop's points are written back; the room guards the caller's
// array, which a loop with many crossing points would otherwise overrun.
int polySplitAtCrossings(Point2D* points, int count, int capacity, PolygonStack* stack, int orient);

// Offsets the polygon by distance to the side orient (1: along the left normals of the polygon as
// given; -1: the polygon is reversed for the work and it and the result are reversed back
// afterwards) and removes the loops (polySplitAtCrossings). An offset polygon without crossings
// that runs mostly against the source edges it was offset from is no loop either: a convex polygon
// offset inward by more than its half-width comes out turned by half a revolution, keeping its
// orientation (a 10 x 10 square offset inward by 6 would give a 2 x 2 square). Returns the point
// count of the first
// kept loop in out (0 when none); -2 when orient equals the polygon's orientation and
// polyMaxRadius is below twice the distance, or for a vertex that cannot be offset; -1 when out
// or a table is full or memory runs out, and also when the offset polygon crosses itself more
// often than it has points: a caller that can (the five-axis offset) halves its step then.
int polyOffsetSplit(Point2D* points, int count, Point2D* out, int capacity, double distance,
                    int orient, PolygonStack* stack);

// ---- the crossing search, exposed for its test oracle and the benchmark ----------------------

// One self-crossing of a point polygon: the point, then for each of the two edges the index of the
// polygon point after the crossing, the unit direction from the crossing toward that point and the
// distance from that point's predecessor to the crossing.
struct PolyCrossing {
  double x, y;
  struct Edge {
    int index;
    double dx, dy;
    double distance;
  } edge[2];
};

// The crossings of the polygon's edges (edge b from point b-1 to b, pairs b < e - 1), in the order
// in which the walk inserts them: by the first edge's point index, then by its distance (within
// 0.00001 counts as equal). all-pairs compares every pair; the bucketed search only the pairs whose
// boxes meet in a cell grid, and gives the identical list. Returns the count; -1 when there are
// more crossings than points or memory runs out.
int polyCrossingsAllPairs(const Point2D* points, int count, std::vector<PolyCrossing>* out);
int polyCrossingsBucketed(const Point2D* points, int count, std::vector<PolyCrossing>* out);
