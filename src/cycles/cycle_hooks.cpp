// cycle_hooks.cpp - the machining cycles' hooks, installed when the library loads: every program
// linked with the library's objects (the shared library, the tests) runs this before main.
#include "cycles/cycle_hooks.h"

#include "cycles/approach_macro.h"
#include "cycles/cyc3d_record.h"
#include "cycles/emit_region.h"
#include "cycles/level_pocket.h"
#include "cycles/resample_path.h"
#include "cycles/rough_region.h"
#include "cycles/rpx5_record.h"
#include "cycles/run_reset.h"
#include "cycles/rupp_calls.h"
#include "cycles/stock_holder.h"
#include "framework/host_entry.h"
#include "model/axis_contact.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "output/pof_reader.h"

void cyclesInstallHooks() {
  hostSetDefaultCycle(rpx5CycleRecord);
  const PofReadHooks level = levelPocketReadHooks();
  pofReadInstallDefaultHooks(&level);
  pofReadInstallErrorReport(ruppReportError);
  cyc3dSetRunReset(cyc3dResetRunState);
  contactSetIpolLimitsFn(emitSetIpolLimits);
  holderSetStraightRetractFn(approachSetStraightRetract);
  resampleSetSourceFns(roughStockRegion, roughFullcutContours);
  holderSetStockFn(stockHolderMeets);
}

namespace {
struct CycleHooksAtLoad {
  CycleHooksAtLoad() { cyclesInstallHooks(); }
};
const CycleHooksAtLoad cycleHooksAtLoad;
}  // namespace
