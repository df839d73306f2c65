// tilt_standins.cpp - the tilt driver's stand-ins for tilt modes:
// documented failures, no fake success.
#include "fiveaxis/tilt_standins.h"

#include <cstdint>

#include "framework/messages.h"

namespace {
struct TiltStandInState {
  std::uint32_t modesNamed = 0;  // bit m: mode m named in this run
};
TiltStandInState standInState;

// The handler a job asks for, as the message names it.
const char* tiltStandInName(int mode) {
  switch (mode) {
    case 1: return "tiltModeAxisFromPoints";
    case 8: return "tiltModeGuideCurves";
    case 9: return "tiltModeRunChord";
    case 10: return "tiltModeRadial";
    case 11: return "tiltModeCRange";
    default: return nullptr;
  }
}
}  // namespace

int tiltStandInMode(int mode, PathList*) {
  const char* name = tiltStandInName(mode);
  if (name == nullptr) return -1;
  const std::uint32_t mask = std::uint32_t{1} << mode;
  if ((standInState.modesNamed & mask) == 0) {
    standInState.modesNamed |= mask;
    msgSendText(9, kTiltMsgNotBuilt, "* Funktion noch nicht realisiert", name);
  }
  return -1;
}

void tiltStandInsResetState() { standInState = TiltStandInState{}; }
