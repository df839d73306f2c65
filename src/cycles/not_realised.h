// not_realised.h - the message that tells a job asking for something the library does not hold
// that it is not realised: message kCycMsgNotRealised (1104, "* Funktion noch nicht realisiert")
// naming the feature, once per run for each feature, so that such a job is never run in silence.
//
// Run state (roughMissingResetState): the features already named in this run.
#pragma once

// Sends message kCycMsgNotRealised (1104) naming feature, once per run for each feature. A
// feature name that cannot be kept (no memory) is named every time rather than never.
void roughMissingFeature(const char* feature);

// Run-start reset: no feature named.
void roughMissingResetState();
