// tilt_standins.h - stand-ins that the tilt driver calls in place of the tilt modes that the
// library does not hold yet. Each carries a name of its own, so
// that the driver shows what it calls; none claims success. The real step replaces its stand-in
// when its module is built.
#pragma once

struct PathList;

// Message that names a step the library does not hold yet (level 9, the step's name as argument).
inline constexpr int kTiltMsgNotBuilt = 1104;

// A tilt mode whose handler is not built (1, 8, 9, 10, 11): names the handler once per run
// (1104), leaves the run as it came and returns -1, so the driver reports 6014 and cuts the path
// there. The incoming vertical axes are never passed off as tilted. Any other mode gives -1
// without a message (the driver runs the automatic strategy for those).
int tiltStandInMode(int mode, PathList* run);

// Run-start reset: no mode named.
void tiltStandInsResetState();
