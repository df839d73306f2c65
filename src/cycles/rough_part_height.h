// rough_part_height.h - the lowest height at which the roughing sees a part: the drops take a
// contact only above kDropNoHeight (10,000 tool radii below the tool system's origin), so a part
// that lies lower, by its own coordinates or by the origin of its frame, would be roughed as
// though it were absent, the tool running through it. Such a part is refused before any level is
// made, naming the key that puts it there.
#pragma once

#include "framework/global_params.h"
#include "model/surface_model.h"

// How far above kDropNoHeight the part's lowest corner must lie, in tool radii: the drops' heights
// are those of the tool's reference point, up to a cutter radius (grown by the allowance) below
// the point touched.
inline constexpr double kRoughPartHeightMarginRadii = 4.0;

// Whether the loaded part (g: the scaled parameter block; model: its box in the computation's
// scaled coordinates, with its added sets, and its cutter grown by the allowance) lies where the
// drops see it: its lowest corner at least kRoughPartHeightMarginRadii tool radii and the grown
// cutter's radius above kDropNoHeight.
// Returns 1 when it does (or model is null); 0 after message 1001 (level 9) naming the frame's
// origin as the job gave it ("toolCs_o" / "frameCs_o", "*WZKO_O" / "*NCKO_O") when the origin
// puts the part lower than its own coordinates do, else the part's file ("polySource",
// "*APPROX"), with how far below the origin the part lies, in the job's unit and in tool radii,
// and the limit.
int roughPartHeightCheck(const GlobalParams& g, const SurfaceModel* model);
