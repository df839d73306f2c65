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

// The tool at the axes a path will be written with, against the part. At every non-gap point the
// model's cutter (the tool grown by the allowance about the same corner circle) stands with its
// corner centre at the point (where the assembly's lengths start: its lowest point lies the
// ball's radius, or the torus's corner radius, below the point along the axis) and is swept
// down its axis from the top of the assembly's free length, every contact counting, the
// tip's plane included (a tilted flat bottom dips below its tip); a ball's body is the same at
// every axis, so a leaning ball is judged by its flank alone (the cylinder above its centre's
// plane across the axis, narrower by three times the larger of the model's tolerance and the
// smallest step, the chord error its three-axis points are allowed). Shank, holder and head are
// tested with their clearances (collision model or point grid, as the path check uses them),
// without the stand-ins those checks keep for the cutter below the free length. An upright axis
// is the position's own three-axis one: its cutter counts as clear. Where the tool collides and
// avoid is set, a free axis near the one asked takes its place, the tool turned about its ball's
// centre (the point itself), or a flat end mill's and a torus's tip on the level (tipRise, the
// tool's own corner radius, below the point: each point is the upright pose's, and where its
// axis changes it follows the axis about that tip): at the same C first, the tilt
// stepped down to the upright axis, then up to the maximum tilt, and bisected toward the asked
// tilt (within 0.001 rad); then the axis of the point before, when the tool is free there at it
// (the move then keeps its axis still); then tilt and C together within
// "*CRANGE_POS" below and "*CRANGE_NEG" above the asked C (an upright point turns round the C of
// the last leaning point before it, or the whole turn when there is none), and for the combined
// strategies ("*AVOID_STRATEGY" 3 and 4) within a quarter turn of it, the C range of their last
// retry. An axis found next to the colliding one is turned on away from it by up to 2 degrees
// where that is free too, so that the axis keeps off the edge of the free ones. Where those steps
// find none for a point (not a group of points sharing one axis), a finer grid over the widest of
// those ranges (half a degree of tilt, the tilt limit included, and a degree of C), the axes
// nearest the one the tool arrives with first: a window a few degrees wide, most often just under
// the tilt limit, is found there and the axis centred in it (by quarter degrees, up to 3 degrees
// either way, along the tilt and then along C). The moves between points are sampled too, the axis
// turning evenly along them (the holder wherever the axis has turned by half a degree); where the
// tool collides in between, a point is added there and settled in its turn (where no point can be
// added, the point keeps the axis of the one before it when that is free there, or else the point
// before takes its axis when that is free there). Without avoid, or where no axis in those ranges
// is free (or no point can be added), the path is cut before the point and the point where the tool
// collides at the axis asked is stored as the collision point (holderToolLastRefusal tells which
// part). Returns 1 free or every point settled (after a user break: the path cut before the first
// point not checked); -2 collision (path cut; a single point left is emptied); -1 for null
// arguments or a model without a cutter.
int holderCheckPathTool(const SurfaceModel* model, const MachiningParams* params, PathList* path,
                        int avoid, double tipRise = kHolderToolTipOfModel);
// Which part of the tool the last refusal of holderCheckPathTool found in the part.
inline constexpr int kHolderToolCutter = 1;
inline constexpr int kHolderToolHolder = 2;
struct HolderToolRefusal {
  Point3D position;  // the tool position (the path point, or a point of the move into it)
  Point3D axis;      // the axis asked there
  int part;          // 0 none, kHolderToolCutter, kHolderToolHolder
};
// The last refusal of holderCheckPathTool in this run (part 0: none since its last call).
HolderToolRefusal holderToolLastRefusal();

// Run-start reset: no refusal remembered.
void holderToolCheckResetState();
