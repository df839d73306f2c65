// emit_stock_floor.h - the stock a roughing run has still to cut, as heights over a plan grid:
// every upright feed move the emitter sends lowers it to the swept cutter, and a rapid that comes
// down to a point ends no lower than the stock under the cutter there (plus the clearance). A
// stepover at or past the tool's diameter, or a corner the rings do not reach, leaves material
// standing between the passes of a level; the rapids of the next levels stop above it and the
// way down is fed.
//
// The map is sampled at the centres of cells an eighth of the cutter radius wide, and errs high
// there: a feed lowers a centre no further than its cutter reaches. A move with a leaning axis
// lowers a centre only where the leaning cutter (its profile up to its cutting length, the corner
// by chords inside it) spans the whole column from the stock's height down, at poses a cell apart
// along the move; a column it merely pierces keeps its height. The map is solid below its heights.
//
// The map holds the job's stock and nothing else: it starts at the stock's top over the plan boxes
// the job's stock covers (a cell whose square meets one of them holds stock), and everywhere else,
// on the map and beyond it, there is air (a height of -infinity): no rapid stops above, and no
// holder meets, stock that was never there.
//
// Departure: the description's map serves the rapids alone and is not lowered by tilted moves; a
// five-axis run swung the holder through stock it had not cut. Tilted moves lower the map here,
// and the holder checks test the holder against it (cycles/stock_holder.h).
// Lengths are the emitter's (tool system, scaled); heights are tool tip heights.
//
// Run state: no map (emitStockResetState, called at every run start; the roughing starts the
// map at its first region).
#pragma once

#include <limits>

#include "geometry/vec.h"

// A plan box of the job's stock, [x0, x1] x [y0, y1].
struct EmitStockBox {
  double x0, y0, x1, y1;
};
// The air's height: no stock stands at or above it.
inline constexpr double kEmitStockAir = -std::numeric_limits<double>::infinity();
// Starts a map of the stock standing at `top` over the union of boxes[0..count-1], for a cutter of
// radius `radius` and corner radius `corner` whose path points lie `pointAboveTip` above its tip:
// the map spans the boxes' common box, a cell whose square meets a box holds stock at `top`, every
// other cell and everything beyond the map is air. 1; 0 when no box is usable, the cutter is
// unusable or memory runs out (then no map: rapids are left as they are).
int emitStockStartBoxes(double top, const EmitStockBox* boxes, int count, double radius,
                        double corner, double pointAboveTip);
// 1 while a map exists.
int emitStockActive();
// The cutter's cutting length above its tip (the part of a leaning cutter that removes stock); 0 or
// less: the cutter radius.
void emitStockSetCutLength(double length);
// The map is read and lowered only while in use (the roughing's region emission turns it on and
// off again): links and cycles outside it neither see a floor nor cut the map.
void emitStockSetInUse(int on);
// The closing retract of a run, sent after the map is out of use: its points are noted and a
// leaning rapid among them rises (emitStockLeaningRise), but nothing lowers the map and no rapid
// floor is read.
void emitStockSetRiseOnly(int on);
// Test seam (until the next map starts): a leaning pose cuts the column of every cell of its plan
// box through its whole profile, the oracle of the bounded walk that reads only the cells it can
// lower (the same heights, bit for bit).
void emitStockSetEveryColumn(int on);
// Notes one point the emitter sends with its move code (0 a rapid) and tool axis: a feed move
// from the last noted point to this one lowers the stock (both with an upright axis exactly along
// the swept cutter; otherwise at poses along the move, the axis turning evenly).
void emitStockNotePoint(const Point3D& point, int code, const Point3D& axis);
// Departure: described, a link's rapid comes down to the clearance above the run's start; the
// emitter stops it no lower than this floor and feeds the rest of the way down.
// The lowest path-point height at which a tool with an upright axis standing at (x, y) keeps its
// lower surface at least `clearance` above the stock at every cell centre under its plan disc;
// -infinity without a map, or where no stock lies under the disc.
double emitStockRapidFloor(double x, double y, double clearance);
// Departure: described, a link's rapid comes down to the clearance above the run's start whatever
// its axis; a rapid whose axis leans even slightly came down into stock a tilted level had left.
// The distance `point` (a path point) must rise along the leaning unit `axis` for the cutter's
// cutting length there to keep at least `clearance` above the stock: its lowest point above the
// highest stock under its plan reach (the disc about the tip grown by the axis's plan reach of the
// cutting length). Conservative, never lower than the true rise. 0 when the cutter already keeps
// it, without a map in use, or for an axis with no way up (z about 0 or below).
double emitStockLeaningRapidRaise(const Point3D& point, const Point3D& axis, double clearance);
// A rapid from the last noted point, whose axis leans, to `to` with `toAxis`: where the leaning
// cutter stands below the stock's top and the straight rapid would take it through stock of the
// map, the rapid first goes up its own axis to *via (*viaAxis the leaning axis): to the rapid's
// own height where the rest runs free from there, else until the cutter stands on the stock's
// top. The tool leaves along its axis through the room its shank and holder held. 1 with *via
// set; 0 nothing to add (no map in use, an upright axis, a cutter above the stock's top, a free
// rapid).
// Departure: the description sends the retract rapids as they come; a leaning cutter went up the
// frame's z, or turned its axis, through stock no move had removed.
int emitStockLeaningRise(const Point3D& to, const Point3D& toAxis, Point3D* via, Point3D* viaAxis);
// A view of the map for the tool-body tests: cell (i, j) has its centre at (x0 + (i + 0.5) cell,
// y0 + (j + 0.5) cell) and its stock height z[j * nx + i] (kEmitStockAir: none); no stock stands
// above top, and beyond the cells there is air. Path points lie pointAboveTip above the tip along
// the axis. 1 while the map exists and is in use (*view filled), else 0.
struct EmitStockView {
  double x0, y0, cell, top;
  int nx, ny;
  const double* z;
  double radius, corner, pointAboveTip;
};
int emitStockView(EmitStockView* view);
// The highest stock height of block (bi, bj), the cells i / kEmitStockBlock = bi and
// j / kEmitStockBlock = bj; kEmitStockAir for a block of air or beyond the map.
inline constexpr int kEmitStockBlock = 8;
double emitStockBlockHeight(int bi, int bj);
// A stamp of what the map answers: it changes whenever that may change (a map started or reset,
// turned in or out of use, a cell lowered), so that an answer kept with a stamp still holds while
// the stamp is the same.
unsigned long long emitStockStamp();
void emitStockResetState();
