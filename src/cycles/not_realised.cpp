// not_realised.cpp - the message that names a feature the library does not hold, once per run.
#include "cycles/not_realised.h"

#include <set>
#include <string>

#include "cycles/cycle_result.h"
#include "framework/messages.h"

namespace {

struct NotRealisedState {
  std::set<std::string> reported;  // features already named in this run
};
NotRealisedState notRealised;

}  // namespace

void roughMissingFeature(const char* feature) {
  if (feature == nullptr) feature = "";
  try {
    if (!notRealised.reported.insert(feature).second) return;
  } catch (...) {
    // No memory to remember it: the message still goes out.
  }
  msgSendText(9, kCycMsgNotRealised, "* Funktion noch nicht realisiert", feature);
}

void roughMissingResetState() { notRealised.reported.clear(); }
