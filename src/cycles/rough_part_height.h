// rough_part_height.h - where the roughing sees a part. The drops take a contact only above
// kDropNoHeight (10,000 tool radii below the tool system's origin), so a part that lies lower, by
// its own coordinates or by the origin of its frame, would be roughed as though it were absent,
// the tool running through it. Far above the origin the single-precision heights of the drop grid
// and the level paths no longer hold the levels' tolerances, and a level's slicing fails; far
// from its zero across the tool axis the single-precision points of the level paths no longer
// hold them either, and the moves cut into the part. Such a part is refused before any level is
// made, naming the key that puts it there.
#pragma once

#include "framework/global_params.h"
#include "geometry/kont2d.h"
#include "model/surface_model.h"

// How far above kDropNoHeight the part's lowest corner must lie, in tool radii: the drops' heights
// are those of the tool's reference point, up to a cutter radius (grown by the allowance) below
// the point touched.
inline constexpr double kRoughPartHeightMarginRadii = 4.0;

// How far above the tool system's origin the part's top may lie, in tool radii. The drop grid and
// the level paths keep their heights in single precision, whose step grows with the height, and
// far up a level's slicing fails after its retries (message 3003): a plate of 8 x 8 with a sphere
// under an end mill of 0.6875 failed at 290,909 radii, under that cutter, an end mill of 2, a
// ball of 1 and a torus of 1 (corner 0.2) every optimized job failed at 500,000. At every height
// tried from 100,000 to 290,000 radii each of these cutters gave, optimized and planes-only, the
// levels of the part at the origin, shifted: the limit keeps well below the first failure.
inline constexpr double kRoughPartTopRadii = 100000.0;
// Within that, the part's top may lie only as high as single precision still holds the job's
// machining tolerance: where one step of a float (the spacing of single-precision heights) is at
// most kRoughPartFloatShare of the tolerance. The step doubles with every power of two of the
// height, so a limit in tool radii alone does not hold for every cutter: a flat end mill of 4
// (tolerance 0.01) failed with a bare 3003 after 11 of 13 levels at 110,000 above the origin
// (55,000 radii, a step of 0.0125 in its lengths), where 100,000 (a step of 0.0063) cut clean.
inline constexpr double kRoughPartFloatShare = 0.75;
// The highest the roughing takes a part's top above the tool system's origin, in the
// computation's scaled lengths, for the tool radius and the job's machining tolerance in them
// (as the job gave it, not capped as the walk takes it): the
// smaller of kRoughPartTopRadii radii and the lowest power of two from which a float step exceeds
// kRoughPartFloatShare x tolerance (every height below it holds the tolerance).
double roughPartTopReach(double radius, double tolerance);

// Whether the loaded part (g: the scaled parameter block; model: its box in the computation's
// scaled coordinates, with its added sets, and its cutter grown by the allowance) lies where the
// drops see it and the roughing holds its levels: its lowest corner at least
// kRoughPartHeightMarginRadii tool radii and the grown cutter's radius above kDropNoHeight, its
// top at most roughPartTopReach above the tool system's origin, and every corner at most
// roughPartTopReach from the part's zero along the tool frame's x and y axes (the computation
// stands at the world's origin across the tool axis, csysCentreOnPart: a tool or NC frame's origin
// moves the part along that axis only; a box 40 wide at x 1e6 and 4e6 under an end mill of 10 was
// cut 0.027 and 0.105 into, at 1e7 stopped as a collision of the holder). The limit is given as it
// is, in the job's unit and in tool radii (not rounded to a whole radius); a part beyond a reach
// that the machining tolerance bounds is told so, with the tolerance's key as a change besides the
// origin.
// Returns 1 when it does (or model is null); 0 after message 1001 (level 9) naming the key that
// puts the part there: along the tool axis the frame's origin as the job gave it ("toolCs_o" /
// "frameCs_o", "*WZKO_O" / "*NCKO_O") when the origin puts the part farther below (above) than its
// own coordinates do, across it the model frame's origin ("polyCs_o") when that does, else the
// part's file ("polySource", "*APPROX"); with how far the part lies, in the job's unit and in tool
// radii, and the limit. With boundaryFile set (the "*BOUNDARY" file the run reads, boundary its
// regions, which the tool clears whole) every corner of the regions' box must lie as near the
// part's zero across the tool axis, else 1001 names the boundary as bndTextWhere does (the
// geometry source a converted boundary came from) with the line of its point that lies farthest
// out (kontReadFarthestLine: the boundary's read, the last one).
int roughPartReachCheck(const GlobalParams& g, const SurfaceModel* model, const Kont2D* boundary,
                        const char* boundaryFile);
