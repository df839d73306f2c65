// rough_standins.cpp - the stand-ins of the roughing and finishing runs: steps that answer with a
// failure, settings that are stored or dropped, and the message that
// names a missing step once per run.
#include "cycles/rough_standins.h"

#include <set>
#include <string>

#include "cycles/cycle_result.h"
#include "framework/messages.h"

namespace {

struct StandInState {
  std::set<std::string> reported;  // features already named in this run
};
StandInState standIns;

}  // namespace

void roughMissingFeature(const char* feature) {
  if (feature == nullptr) feature = "";
  try {
    if (!standIns.reported.insert(feature).second) return;
  } catch (...) {
    // No memory to remember it: the message still goes out.
  }
  msgSendText(9, kCycMsgNotRealised, "* Funktion noch nicht realisiert", feature);
}

void roughStandInsResetState() { standIns.reported.clear(); }
