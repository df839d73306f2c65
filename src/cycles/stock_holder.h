// stock_holder.h - the holder against the stock a roughing run has not cut: the shank above the
// cutter's free length and the holder bands of the run's tool assembly, grown by the holder's
// clearance as the part checks take it, leaning with the axis, against the emitter's stock map
// (cycles/emit_stock_floor.h): the job's stock, solid below its heights, and air beyond it.
// Installed as the holder queries' stock test (model/holder_query.h), so that the head
// avoidance, the angle searches and the tool check search on for an axis that clears part and
// stock alike.
//
// Departure: the description tests holder, shank and head against the part alone; an axis that
// cleared the part swung the holder through stock the run had never removed. In a run that
// chooses its own axes the upright axis is tested too. The head's own mesh is not tested against
// the stock: the holder's top band stands for the tool above it.
//
// Run state (stockHolderResetState, at every run start): no tool.
#pragma once

#include "geometry/vec.h"

struct ToolAssembly;

// Takes the bands of the run's assembly (lengths from the path point, as the holder queries
// measure them), each radius grown by `clearance` (the holder's, as the part is kept off).
// `upright`: an upright axis is tested too, in a run that chooses its own axes (there a tilt can
// free a level under the skin tilted levels left, or beside stock beyond the boundary, or the run
// refuses); otherwise an upright axis answers free (it stands as the three-axis run put it).
// Null: no tool, every pose answers free.
void stockHolderSetTool(const ToolAssembly* assembly, double clearance, bool upright);
// The assembly above its free length, its origin at p along the unit axis a, against the stock
// map: 1 when a band goes below the stock's height over a cell centre (*where, when not null, that
// cell's centre at the stock's height), 0 when it does not, when the axis is upright and upright
// axes are not tested, or when no map is in use or no tool set.
// The walk passes over blocks and cells by bounds (the bands' lowest point, their plan reach, a
// block's highest stock): the answer is stockHolderMeetsEveryCell's, which cuts the column of
// every cell of the map (the oracle of the tests; *where may name another cell that is met).
int stockHolderMeets(const Point3D& p, const Point3D& a, Point3D* where);
// Whether an upright axis is tested (stockHolderSetTool's `upright`) from now on; returns the
// setting before. A refusal's advice names an axis free only where the stock leaves it free, the
// upright one too: it asks with upright axes tested and puts the setting back.
bool stockHolderTestUpright(bool on);
int stockHolderMeetsEveryCell(const Point3D& p, const Point3D& a, Point3D* where);
void stockHolderResetState();
