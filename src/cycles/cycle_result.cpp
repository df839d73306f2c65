// cycle_result.cpp - status word of the machining cycles.
#include "cycles/cycle_result.h"

int cyc3dSetResult(CycleRecord* cycle, int result) {
  int status = kStatusOk;
  if (cycRunFailed(cycle) == 1) {
    status = kStatusFailed;  // the run failed as a whole (its output, a value): no result clears it
  } else if (result == -2) {
    status = kStatusUserBreak;
  } else if (result < 0) {
    status = kStatusFailed;
  }
  if (cycle != nullptr) cycle->status = status;
  return status;
}

int cycBreakAnswer(const CycleRecord* own) {
  if (own == nullptr) return 0;
  if (cycRunFailed(own) == 1) return 1;  // a run that failed as a whole stops as at a break
  const std::int32_t signal = *static_cast<const volatile std::int32_t*>(&own->signal);
  if (signal == kSignalStopNow) return 1;
  if (signal == kSignalStopAfterRegion) return 2;
  return 0;
}
