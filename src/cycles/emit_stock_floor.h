// emit_stock_floor.h - the stock a roughing run has still to cut, as heights over a plan grid:
// every upright feed move the emitter sends lowers it to the swept cutter, and a rapid that comes
// down to a point ends no lower than the stock under the cutter there (plus the clearance). A
// stepover at or past the tool's diameter, or a corner the rings do not reach, leaves material
// standing between the passes of a level; the rapids of the next levels stop above it and the
// way down is fed.
//
// The map is sampled at the centres of cells an eighth of the cutter radius wide, and errs high
// there: a feed lowers a centre no further than its cutter reaches; moves with a tilted axis lower
// nothing.
// Lengths are the emitter's (tool system, scaled); heights are tool tip heights.
//
// Run state: no map (emitStockResetState, called at every run start; the roughing starts the
// map at its first region).
#pragma once

#include "geometry/vec.h"

// Starts a map over the plan box [x0, x1] x [y0, y1] with every cell at `top`, for a cutter of
// radius `radius` and corner radius `corner` whose path points lie `pointAboveTip` above its tip.
// Outside the box the stock stands at `top`. 1; 0 when the box or the cutter is unusable or
// memory runs out (then no map: rapids are left as they are).
int emitStockStart(double top, double x0, double y0, double x1, double y1, double radius,
                   double corner, double pointAboveTip);
// 1 while a map exists.
int emitStockActive();
// The map is read and lowered only while in use (the roughing's region emission turns it on and
// off again): links and cycles outside it neither see a floor nor cut the map.
void emitStockSetInUse(int on);
// Notes one point the emitter sends with its move code (0 a rapid) and tool axis: a feed move
// from the last noted point to this one, both with an upright axis, lowers the stock.
void emitStockNotePoint(const Point3D& point, int code, const Point3D& axis);
// Departure: described, a link's rapid comes down to the clearance above the run's start; the
// emitter stops it no lower than this floor and feeds the rest of the way down.
// The lowest path-point height at which a tool with an upright axis standing at (x, y) keeps its
// lower surface at least `clearance` above the stock at every cell centre under its plan disc
// (its tip above the stock's top where the disc reaches past the map); -infinity without a map.
double emitStockRapidFloor(double x, double y, double clearance);
void emitStockResetState();
