// tilt_contour_rules.h - the further rules of tilt mode 4 that the driver selects by the tilt
// record's offset rule (the roughing leaves it at 0, the offset contour of tilt_contour.h):
// 1 leans toward the run's own inner offset, 2 toward the inner offset of the region path,
// 3 toward a list of contours given to the tilt record.
//
// Run state (tiltContourRulesResetState): the "vertical from now on" flag of rules 1 and 2, set
// when an inner offset fails (message 6013 once), and rule 2's fixed inner axis.
#pragma once

#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;
struct Kont2D;

// Message of the first inner offset that failed (level 9): the runs lean no more.
inline constexpr int kTiltMsgInnerVertical = 6013;

// The results of the three rules: 1; 2 when the axes went vertical (rules 1 and 2, or rule 2's
// fixed inner axis); -2 after a holder collision with params->holderCheck5x on (messages 6007 and
// 6012, a collision mark when a point was stored); -1 for a null run, a run without axes or null
// params.

// Rules 1 to 3 below: no job reaches them, as nothing sets the offset rule that selects them (the
// tests set the record's field; docs/departures.md, second list).
// Rule 1: the run's own offset by distance to the left; the directions' stretches of equal axes
// blended, then every axis turned from the vertical by the tilt angle and limited. Once an offset
// has failed in the run, every later run is vertical.
int tiltModeInnerOffset(PathList* run, MachiningParams* params, double distance);
// Rule 2: as rule 1 with the region path's offset (the run's own when the region path is null or
// empty). After a holder collision the distance is made 0.1 smaller and the run tried once more.
// Once an offset has failed, every later run gets the fixed inner axis: the vertical turned by
// angleDegrees toward the centre of the region path's box, seen from the run's first point off
// that centre (computed once in the run).
int tiltModeInnerOffsetPath(PathList* run, MachiningParams* params, PathList* regionPath,
                            double angleDegrees, double distance);
// Rule 3: the contour list is a chain of planar contours (next links; islands are not searched).
// A point's axis x value chooses the contour by its place in the chain (truncated; 0 the first);
// the target is that contour's nearest point in plan at the contour's height, found only within
// reach in plan (reach 0 or less: at any distance). The axis becomes the unit 3D vector to the
// target (byte 1), or stays vertical with byte 0 when there is no target or it lies within
// 0.00001; then equal stretches are blended, every axis turned from the vertical by the tilt
// angle and limited, and the C angles filleted (with params->axisSmoothing) or the equal stretches
// blended again. distance is not used by this rule.
int tiltModeOffsetList(PathList* run, const Kont2D* contours, MachiningParams* params,
                       double distance, double reach);

// Run-start reset: the runs may lean again; the fixed inner axis is computed anew.
void tiltContourRulesResetState();
