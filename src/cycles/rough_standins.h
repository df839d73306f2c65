// rough_standins.h - the stand-ins that the roughing and finishing runs call in place of steps the
// library does not hold yet: the three-axis holder checks, the tilting of a run, the full-cut
// resampling.
//
// Each carries a name of its own (roughStandIn...), so that a caller shows what it calls. None
// claims success: a step whose result matters fails the run or keeps things as they are, a setting
// is stored or dropped, and when a job asks for something that is missing the run says so once
// (message kCycMsgNotRealised, 1104, naming the step). The real step replaces its stand-in, and the
// stand-in goes, when its module is built.
//
// Run state (roughStandInsResetState): the features already named in this run.
#pragma once

#include <cstdint>

#include "cycles/machining_params.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

struct PathList;

// ---- five-axis steps of the region emitter ----------------------------------------------------

// The three-axis holder checks: answers 1 (the run stays vertical) and says once per run (1104
// "rough5xHolderFree") that the holder was not checked.
int roughStandInHolderFree(const SurfaceModel* model, MachiningParams* params, PathList* run);
// The full-cut resampling ("*FULLCUT_STRATEGY"): sends 1104 "resamplePath" once per run and
// returns -1.
int roughStandInResamplePath();

// Sends message kCycMsgNotRealised (1104) naming feature, once per run for each feature. A
// feature name that cannot be kept (no memory) is named every time rather than never.
void roughMissingFeature(const char* feature);

// Run-start reset: no feature named.
void roughStandInsResetState();
