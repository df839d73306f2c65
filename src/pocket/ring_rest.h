// ring_rest.h - the stock a contour-parallel level's rings leave standing, cleared by the level
// itself. Rings a stepover of more than the tool radius apart leave a middle wider than the tool
// inside the last ring, and gaps where boundary and island rings meet. No ring reaches that
// stock. The level keeps a
// copy of its pocket before the ring builders consume it; after the rings are cut the tool-centre
// region is rastered, every cell no ring reaches is found, and straight passes through those
// cells (row by row, joined by feed moves where the join stays inside the region, else a new
// start) are added to the level's output. A level whose rings reach every cell is unchanged.
#pragma once

#include <vector>

#include "pocket/contour_element.h"

// The pocket of one level as the ring builders receive it: the contours of MAIN (the outer
// contour first, then the islands) as polylines, and how far the tool centre keeps from each.
struct RingRestPocket {
  std::vector<std::vector<Point2D>> polylines;  // closed: the last point joins the first
  std::vector<double> clearance;                // tool radius + allowance, at least 0
  double toolRadius = 0;
};

// Raster cell against the tool radius: fine enough that a cell's uncertainty (its half diagonal)
// is small beside the tool, coarse enough for dense levels.
inline constexpr double kRingRestCellFactor = 0.2;
// Most raster cells one level uses; a larger pocket takes coarser cells.
inline constexpr double kRingRestMaxCells = 4e6;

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
// inside it) that no ring of the current nesting tree comes within R - half a cell of (every ring
// counts, cut or not: a tree left for another entry is no stock of this level's rings). Every pass
// is sent through pockEmitElement; a pass that cannot be joined to the one before by a feed inside
// the region starts a new cut. Returns the number of passes added (0 when nothing was left); -1
// when memory runs out (code 3020 sent) or the run was stopped.
int ringRestPasses(const RingRestPocket& pocket);
