// holder_tool_check.h - the check of a tilted toolpath's whole tool at the axes it will be
// written with: the cutter, which leans about its tip and can cut into the part beside it, and the
// shank, holder and head above it. Where the tool collides, the search for a free axis near the
// one asked (tilt and C together within the job's ranges) takes its place.
//
// Run state (holderToolCheckResetState, at the start of every run): the last refusal.
#pragma once

#include "geometry/vec.h"
#include "model/holder_path_check.h"
#include "model/machining_params.h"
#include "model/surface_model.h"

struct PathList;

// The tip rise of holderCheckPathTool when the model's cutter is the tool itself (no allowance).
inline constexpr double kHolderToolTipOfModel = -1.0;

// Checks the whole tool at the axes a path will be written with, against the part, and where it
// collides (with avoid set) puts a free axis near the one asked in place of it.
// Returns 1 when every point and move is free or settled (after a user break: the path cut before
// the first point not checked); -2 collision: the path cut before the point, a single point left
// emptied, the point where the tool meets the part at the axis asked stored as the collision
// point (holderToolLastRefusal tells which part); -1 for null arguments or a model without a
// cutter, and when memory ran out (the run then fails as a whole: holderQueryNoMemory).
//
// Every point comes as the upright pose's. A ball turns about its centre (the point); a flat end
// mill and a torus about their tip on the level, tipRise (the tool's own corner radius) below the
// point, so that where an axis changes the point follows the axis about that tip and a refusal
// names the level's tip. The upright axis is the point's own three-axis pose: its cutter counts as
// clear. Departure: the tool turned about the pose asked (a torus), or about the corner of the
// cutter grown by the allowance (a flat end mill), off its level.
//
// The cutter is the model's (the tool grown by the allowance about the same corner circle), swept
// down its axis from as far as the part reaches, every contact counting (a tilted flat bottom dips
// below its tip); a leaning ball is judged by its flank alone, the cylinder above its centre,
// narrower by its allowed chord error. Shank, holder and head are tested with their clearances,
// by the path check's collision model or point grid.
//
// The search for a free axis tries, in turn: the tilt at the asked C (down to upright, then up to
// the limit, bisected toward the asked tilt); the axis the tool arrives with; tilt and C together
// within "*CRANGE_POS" / "*CRANGE_NEG" (the whole turn for an upright point with no leaning point
// before it; a quarter turn for "*AVOID_STRATEGY" 3 and 4); last, for a single point, a finer grid
// over that range (a quarter degree of tilt, a degree of C), nearest the arriving axis, the axis
// found centred in its window. An axis found
// beside the colliding one is turned up to 2 degrees further off where that is free too.
//
// The moves between points are sampled with the tip straight and the axis turning evenly; where
// the tool meets the part in between, a point is added and settled (never nearer than a
// two-thousandth of the radius to a neighbour), or the axis is held, carried back along the path,
// replaced by the free axis nearest the one the point arrives with (the finer window search), or
// shared by points too close to split, or last a free axis of the point on the finer grid
// carried back along the path (the points before take it, back to one whose move in is free), each
// point doing each of these at most once: the run's axes are settled as a path, and the check ends
// where every point and move is free or where nothing frees one.
//
// avoid kHolderToolUprightInstead: no search; where the tool collides at a leaning axis asked, the
// upright axis takes its place where the whole tool is free along it (a run that chooses its own
// axes and asks no avoidance writes the upright axis there), and a refusal names the upright axis
// and the part of the tool that meets the part (or the stock) along it.
inline constexpr int kHolderToolUprightInstead = -3;
int holderCheckPathTool(const SurfaceModel* model, const MachiningParams* params, PathList* path,
                        int avoid, double tipRise = kHolderToolTipOfModel) noexcept;
// Which part of the tool the last refusal of holderCheckPathTool found in the part.
inline constexpr int kHolderToolCutter = 1;
inline constexpr int kHolderToolHolder = 2;
struct HolderToolRefusal {
  Point3D position;  // the tool position (the path point, or a point of the move into it)
  Point3D axis;      // the axis asked there
  int part;          // 0 none, kHolderToolCutter, kHolderToolHolder
  // 1 where the point's search met axes that clear the part (cutter and holder) but whose holder
  // meets the stock the run has not cut: the stock, not the part alone, leaves no axis free (the
  // refusal still names what the tool meets at the axis asked).
  int stockOnly = 0;
};
// The last refusal of holderCheckPathTool in this run (part 0: none since its last call).
HolderToolRefusal holderToolLastRefusal();

// Test seam and benchmark switch: with 1 (the default) the cutter's sweeps scan only the facets
// within its reach (a plan index of the model made once per check), which gives the same answers;
// with 0 they sweep every facet. A setting of the process: the run-start reset keeps it.
void holderToolSetShortcuts(int on);

// Run-start reset: no refusal remembered.
void holderToolCheckResetState();
