// rough_standins.h - the stand-ins of the roughing and finishing runs for steps the library does
// not hold yet, and the message that names a missing step once per run.
//
// A stand-in carries a name of its own (...StandIn...), so that a caller shows what it calls. None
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

// Sends message kCycMsgNotRealised (1104) naming feature, once per run for each feature. A
// feature name that cannot be kept (no memory) is named every time rather than never.
void roughMissingFeature(const char* feature);

// Run-start reset: no feature named.
void roughStandInsResetState();
