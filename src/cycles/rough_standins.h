// rough_standins.h - the stand-ins that the roughing and finishing runs call in place of steps the
// library does not hold yet: the trochoidal loops of the full-cut rebuilding.
//
// Each carries a name of its own (...StandIn...), so that a caller shows what it calls. None
// claims success: a step whose result matters fails the run or keeps things as they are, a setting
// is stored or dropped, and when a job asks for something that is missing the run says so once
// (message kCycMsgNotRealised, 1104, naming the step). The real step replaces its stand-in, and the
// stand-in goes, when its module is built.
//
// Run state (roughStandInsResetState): the features already named in this run.
#pragma once

#include <cstdint>

#include "cycles/machining_params.h"
#include "geometry/lists.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

struct PathList;

// ---- full-cut rebuilding -----------------------------------------------------------------------

// The trochoidal path along a guide chain between obstacles (arguments as the trochoid builder
// takes them): sends 1104 "trochDynamicPath" once per run and returns -1 with nothing appended,
// so that a "*FULLCUT_STRATEGY" of 2 or more fails the region instead of cutting at full width.
int resampleStandInTrochoid(const Seg2D* obstacles, int obstacleCount, const Seg2D* chain,
                            int chainCount, int side, double maxRadius, double minRadius,
                            double radiusFactor, double maxStep, double minStep, double stepFactor,
                            double tolerance, Seg3List* out);

// Sends message kCycMsgNotRealised (1104) naming feature, once per run for each feature. A
// feature name that cannot be kept (no memory) is named every time rather than never.
void roughMissingFeature(const char* feature);

// Run-start reset: no feature named.
void roughStandInsResetState();
