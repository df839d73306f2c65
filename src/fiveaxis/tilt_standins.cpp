// tilt_standins.cpp - the tilt driver's stand-ins for tilt modes and the fixed-axis
// segmentation: documented failures, no fake success.
#include "fiveaxis/tilt_standins.h"

#include <cstdint>

#include "framework/messages.h"

namespace {
struct TiltStandInState {
  std::uint32_t modesNamed = 0;  // bit m: mode m named in this run; bit 0 the automatic strategy
};
TiltStandInState standInState;

// The handler a job asks for, as the message names it.
const char* tiltStandInName(int mode) {
  switch (mode) {
    case 3: return "tiltModeTowardCurve";
    case 4: return "tiltModeOffsetContour";
    case 5: return "tiltModeAwayFromTiltCurves";
    default: return "tiltAutoStrategy";
  }
}
}  // namespace

int tiltStandInMode(int mode, PathList*) {
  const char* name = tiltStandInName(mode);
  const int bit = mode > 0 && mode < 32 && name != tiltStandInName(0) ? mode : 0;
  const std::uint32_t mask = std::uint32_t{1} << bit;
  if ((standInState.modesNamed & mask) == 0) {
    standInState.modesNamed |= mask;
    msgSendText(9, kTiltMsgNotBuilt, "* Funktion noch nicht realisiert", name);
  }
  return -1;
}

int connectStandInSegmentsPath(PathList*) { return -2; }

void tiltStandInsResetState() { standInState = TiltStandInState{}; }
