// tilt_standins.h - stand-ins that the tilt driver calls in place of the tilt modes and the
// fixed-axis segmentation that the library does not hold yet. Each carries a name of its own, so
// that the driver shows what it calls; none claims success. The real step replaces its stand-in
// when its module is built.
#pragma once

struct PathList;

// Message that names a step the library does not hold yet (level 9, the step's name as argument).
inline constexpr int kTiltMsgNotBuilt = 1104;

// A tilt mode whose handler is not built (3, 4, 5 and the automatic strategy):
// names the handler once per run (1104), leaves the run as it came and returns -1, so the driver
// reports 6014 and cuts the path there. The incoming vertical axes are never passed off as tilted.
int tiltStandInMode(int mode, PathList* run);

// The fixed-axis segmentation of a run: not built, always -2 (no segmentation), run unchanged.
int connectStandInSegmentsPath(PathList* run);

// Run-start reset: no mode named.
void tiltStandInsResetState();
