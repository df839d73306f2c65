// ring_rest.h - the stock a contour-parallel level's rings leave standing, cleared by the level
// itself. Rings a stepover of more than the tool radius apart can leave stock in the middle of the
// last ring, at the corners of inner rings and where boundary and island rings meet; no ring
// reaches it. The level keeps a copy of its pocket before the ring builders consume it; after the
// rings are cut the tool-centre region is rastered, the cells that hold a point no ring reaches
// are found, and straight passes through those cells are added to the level's output: spot by
// spot (cells that touch), each spot line by line along its longer side (rows, or columns), the
// passes of a spot joined by a feed move where the join is at most 4 R long and stays inside the
// region, else from a new start, as is the first pass of a spot more than R from the last pass.
// A level whose rings reach every point is unchanged.
//
// What a ring reaches is measured exactly: the distance from a point to the ring's lines and
// arcs, against the reach. A flat end mill's reach is R. A cutter with a corner radius c leaves
// stock rising under its corner beyond R - c: its reach is 0.9 R, or half the step between rings,
// or R - c, whichever is most, so that what it counts as reached stands no higher than the rings
// leave between them (or than 0.9 R under the corner leaves). A cell is reached whole where its
// centre lies within the reach less its half diagonal; one whose centre lies beyond the reach
// holds stock; a cell between is halved, up to three times, until each part is decided, and a
// part still in doubt then (every point of it within a fiftieth of R of the reach) counts as
// reached. So rings that overlap, as rings a stepover of 0.99 D apart do, get no rest pass between
// them, and stock narrower than a cell is still found.
//
// The raster's cells are a fifth of the tool radius whatever the pocket's size: a large pocket is
// rastered in bands of rows, each within the cell budget, so that a pocket thousands of radii
// across is judged as finely as a small one.
#pragma once

#include <cstddef>
#include <vector>

#include "pocket/contour_element.h"

// The pocket of one level as the ring builders receive it: the contours of MAIN (the outer
// contour first, then the islands) as polylines, and how far the tool centre keeps from each.
struct RingRestPocket {
  std::vector<std::vector<Point2D>> polylines;  // closed: the last point joins the first
  std::vector<double> clearance;                // tool radius + allowance, at least 0
  double toolRadius = 0;
  double stepFactor = 0;    // the rings' step is 2 x stepFactor x toolRadius
  double cornerRadius = 0;  // the cutter's (0 a flat end mill, toolRadius a ball)
};
// The least reach of a cutter with a corner radius, against the tool radius.
inline constexpr double kRingRestMinReach = 0.9;
// The reach of the pocket's rings and passes (see above).
double ringRestReach(const RingRestPocket& pocket);

// Raster cell against the tool radius: fine enough that a cell's uncertainty (its half diagonal)
// is small beside the tool, coarse enough for dense levels.
inline constexpr double kRingRestCellFactor = 0.2;
// Most raster cells one band of rows holds (the budget at load); a larger pocket is rastered in
// bands.
inline constexpr std::size_t kRingRestMaxCells = 4000000;

// 1 when a level at this stepover factor (the step is 2 x factor x R) gets the rest passes: the
// step exceeds the tool radius, so the rings can leave stock between them. Levels at or below it
// keep their output bit for bit.
int ringRestNeeded(double stepFactor);
// Copies the contours of layer name with the allowances (index i of allowances for contour i) for
// the tool radius r into out. Arcs become chords no farther than 0.01 r from the arc. Returns the
// number of contours; -1 when a contour cannot be read or memory runs out.
int ringRestSnapshot(const char* name, double r, const double* allowances, int room,
                     RingRestPocket* out);
// Departure: the described level is its rings alone, and left what they miss standing.
// Adds the passes that reach the cells of the pocket's tool-centre region (at least one cell
// inside it) holding a point that no ring of the current nesting tree reaches (every ring counts,
// cut or not: a tree left for another entry is no stock of this level's rings). Every pass is
// sent through pockEmitElement; a pass that cannot be joined to the one before by a feed inside
// the region (at most 4 R long within a spot, R from one spot to the next) starts a new cut.
// Returns the number of passes added (0 when nothing was left); -1 when memory runs out (code 3020
// sent), a row of the raster alone exceeds the cell budget (kRingRestCodeTooWide sent: it said
// 3020, "not enough memory", for a work limit), or the run was stopped.
inline constexpr int kRingRestCodeTooWide = 3046;  // "1511"
int ringRestPasses(const RingRestPocket& pocket);

// Test seam: the most cells one band of rows holds (0 restores kRingRestMaxCells).
void ringRestSetCellBudget(std::size_t cells);
