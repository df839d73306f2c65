// rough5x_spread.h - the spreading of fast turns of a tilted run's tool axis: where the axis turns
// faster along the tip's way than a machine's rotary axes follow at cutting feed (a turn of 30
// degrees across a twentieth of a diameter), the turn is spread over a longer stretch of the run,
// each spread axis checked again with the whole tool against part and stock.
//
// Departure: the described emission writes the axes as the tilt step, the blending and the tool
// check leave them; where those put a free axis beside a quite different one a short move apart,
// the machine swung the tool about its tip within that move. The roughing spreads them in every
// tilted run; in a forced tilt's only where the tool check changed the lean it asked (its own
// turns, and a tilt curve's (tilt mode 6), are the job's, point by point).
#pragma once

#include <vector>

#include "model/machining_params.h"
#include "model/surface_model.h"

struct PathList;

// The rate the spreading turns the axis at: degrees per cutter diameter of tip travel.
// The blending back to vertical over the fan distance (at least two diameters) turns a 30 degree
// tilt at most 24 degrees per diameter, so its ramps are left as they are.
inline constexpr double kRough5xTurnRateDeg = 30.0;
// A move turning the axis by no more than this (degrees) is left, however short.
inline constexpr double kRough5xTurnSmallDeg = 2.0;
// How far a turn is spread to either side of its move at most: cutter diameters of tip travel.
inline constexpr double kRough5xSpreadSideDiameters = 2.0;

// Spreads every move of the run whose axis turns by more than kRough5xTurnSmallDeg and faster than
// kRough5xTurnRateDeg per diameter of tip travel: the axes of a stretch about the move (both
// sides, else only before it, else only after it; at most kRough5xSpreadSideDiameters to a side;
// then the same at 2, 4, 8 and 16 times the rate, a shorter stretch) turn evenly along the tip's
// way from the axis at its start to the axis at its end: along the shortest turn between them,
// or, where that is not free and both lean, with tilt and C each turning evenly (the shortest
// turn between leaning axes far apart in C passes near upright). The run's points are the tool
// check's (holderCheckPathTool): a ball's centre, a flat or torus mill's point tipRise (as given to
// the check, at least 0) above its tip along the axis; a spread axis turns the tool about the same
// place. A stretch is taken only when the tool check without its search (model and params as
// given to it) finds the whole tool along it, moves included, free of part and stock and gives
// every axis back unchanged; otherwise the run keeps its axes there. The run's first and last
// axes never change. The tool check's refusal memory and the stored collision point are left as
// they were (a run that reaches the spreading was found free). A run with fixed-axis segments
// (params->segmentOpt) or without axes is left; a user break ends the spreading.
// Returns the number of stretches spread (0 or more); -1 without memory (the stretches spread so
// far stay) or for a null argument.
// jobAxes (null: none), one entry a point: 1 where the point's axis is the job's own (a forced
// tilt as it asked there): such a point keeps its axis, a stretch only ends at it, so a move
// between two of them keeps its turn.
int rough5xSpreadTurns(const SurfaceModel* model, const MachiningParams* params, PathList* run,
                       double tipRise, const std::vector<char>* jobAxes = nullptr);
