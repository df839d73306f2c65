// run_reset.cpp - the lists of resets. A module that keeps run state for the process adds its
// reset to kModuleResets; a static record of the 3D chain adds its row to kRecordResets; a test
// seam or a setting that no run puts back adds its row to kSeamResets. scripts/check-resets.py
// finds every module state of src/ and fails on one that none of the lists reaches.
#include "cycles/run_reset.h"

#include "cycles/approach_macro.h"
#include "cycles/bnd_settings.h"
#include "cycles/cyc3d_record.h"
#include "cycles/emit_macro_send.h"
#include "cycles/emit_region.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/level_out.h"
#include "cycles/level_pocket.h"
#include "cycles/link_opt.h"
#include "cycles/link_queries.h"
#include "cycles/retract_link.h"
#include "cycles/rough5x_advice.h"
#include "cycles/rough5x_blend.h"
#include "cycles/rough5x_progress.h"
#include "cycles/rough5x_refusal.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_grid.h"
#include "cycles/rough_main.h"
#include "cycles/rough_region.h"
#include "cycles/rough_setup.h"
#include "cycles/rpx5_record.h"
#include "cycles/rupp_calls.h"
#include "cycles/rupp_record.h"
#include "cycles/stock_column.h"
#include "cycles/stock_model.h"
#include "cycles/zfin_main.h"
#include "cycles/zfin_record.h"
#include "cycles/zmil_fit.h"
#include "cycles/zmil_outline.h"
#include "fiveaxis/angle_table.h"
#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/axis_smooth.h"
#include "fiveaxis/cone_intervals.h"
#include "fiveaxis/connect_segments.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/sync_line_file.h"
#include "fiveaxis/tilt_contour.h"
#include "fiveaxis/tilt_contour_rules.h"
#include "fiveaxis/tilt_curves.h"
#include "fiveaxis/tilt_driver.h"
#include "fiveaxis/tilt_modes_crange.h"
#include "fiveaxis/tilt_modes_direct.h"
#include "fiveaxis/tilt_offset.h"
#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/param_file.h"
#include "framework/platform.h"
#include "framework/run_folder.h"
#include "framework/run_inputs.h"
#include "framework/xchg_file.h"
#include "framework/xchg_lexer.h"
#include "framework/xchg_number.h"
#include "freeline/fline_simple.h"
#include "geometry/arc_fit.h"
#include "geometry/arc_rewrite.h"
#include "geometry/bnd_text.h"
#include "geometry/boundary.h"
#include "geometry/cont_file.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/geo_random.h"
#include "geometry/kont2d.h"
#include "geometry/kont_boolean.h"
#include "geometry/kont_files.h"
#include "geometry/link_curve.h"
#include "geometry/lists.h"
#include "geometry/offset2d.h"
#include "geometry/path_list.h"
#include "geometry/pko_list.h"
#include "geometry/seg_offset.h"
#include "geometry/seidel.h"
#include "geometry/stel_list.h"
#include "geometry/stock_grid.h"
#include "geometry/tool_axis.h"
#include "geometry/tri_index.h"
#include "geometry/wall_index.h"
#include "model/axis_contact.h"
#include "model/coll_candidates.h"
#include "model/coll_object.h"
#include "model/drop_cutter.h"
#include "model/ext_libs.h"
#include "model/facet_file.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "model/holder_solid.h"
#include "model/holder_tool_check.h"
#include "model/mesh_load.h"
#include "model/model_load.h"
#include "model/path_collision.h"
#include "model/path_lift.h"
#include "model/point_drop.h"
#include "model/polyhedron.h"
#include "model/profile_drop.h"
#include "model/profile_sample.h"
#include "model/surface_model.h"
#include "model/tool_assembly.h"
#include "model/wcoll_contact.h"
#include "output/geo_source.h"
#include "output/out3d_state.h"
#include "output/pof_reader.h"
#include "pocket/axcp_record.h"
#include "pocket/ccp_record.h"
#include "pocket/ccp_rest.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_relate.h"
#include "pocket/contour_tree.h"
#include "pocket/corner_rounding.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/link_search.h"
#include "pocket/link_stack.h"
#include "pocket/loop_scratch.h"
#include "pocket/mean_path.h"
#include "pocket/offset_rings.h"
#include "pocket/open_entry.h"
#include "pocket/open_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pocket_grouping.h"
#include "pocket/ring_linker.h"
#include "pocket/ring_loops.h"
#include "pocket/ring_rest.h"
#include "pocket/tangent_link.h"
#include "zlevel/closed_paths.h"
#include "zlevel/drop_net.h"
#include "zlevel/gouge_check.h"
#include "zlevel/grid_bnd_trace.h"
#include "zlevel/spiral.h"
#include "zlevel/step_opt.h"
#include "zlevel/step_opt_flat_old.h"
#include "zlevel/walker_trace.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_file.h"
#include "zlevel/zpath_fillet.h"

namespace {

using RunResetFn = void (*)();

// The static records of the 3D chain and their resets to the values at load.
struct RecordReset {
  CycleRecord* (*record)();
  RunResetFn reset;
};
constexpr RecordReset kRecordResets[] = {
    {cyc3dCycleRecord, cyc3dRecordReset},
    {zfinCycleRecord, zfinRecordReset},
    {ruppCycleRecord, ruppRecordReset},
    {rpx5CycleRecord, rpx5RecordReset},
};

// Every module whose state lives for the process and would carry one job's settings into the
// next. Left out on purpose: the framework's host, runner, POF writer and exchange writer state
// (the run itself stands on them), the memory and platform layers and test seams without run
// state. The temporary-name counter starts again at 0: the exclusive creation keeps names unique,
// and a run names its temporary files the same way every time.
constexpr RunResetFn kModuleResets[] = {
    // framework
    parRunReset, numResetState, msgRunReset,
    cfgResetState,        // the configuration reader's line buffers
    parFileRunReset,      // language files left open are closed; the run's own source is kept
    xchgFileResetState,   // no exchange file opened yet in this run
    xchgNumResetState,    // the number base of the last exchange file read
    runInputsResetState,  // no file noted as read (the cycle's init notes the run's after this)
    // geometry
    cycleStateResetState,
    geoFilesResetState,  // the temporary-name counter
    csysResetState, geoResetState, geoRandResetState, kontResetState, kontFilesResetState,
    bndTextOriginResetState,  // no boundary file stands for a geometry source yet
    lstResetState, pathListResetState, segOffsetResetState, triSeidelResetState, axisResetState,
    bndClearState, arcFitResetState, arcRewriteResetState, contFileResetState,
    kontBooleanResetState,  // also gives back the kept scratch blocks
    wallIndexResetState, triIndexResetState, off2dResetState,  // the contact grids' lookups on
    pkoListResetState, stelListResetState,
    lcurveResetState,  // no link-length limit
    hgridResetState,   // the stock grid mapped from the tool system again
    // output
    out3dRunReset, bndDumpResetState, pofReadResetState,
    // surface model, tool and collision
    cyc3dMeshResetState,
    modelResetState,  // no message receiver of the surface model
    polyhedronResetState, facetFileResetState, modelLoadResetState, dropResetState,
    dropPointResetState, dropProfileResetState, dropProfileSampleResetState, collResetState,
    collCtxResetState, wcollResetState, toolAssemblyResetState, holderResetState,
    holderSolidResetState,      // no obstacle box noted
    holderQueryResetState,      // the test answer of the holder queries is removed
    contactResetState,          // strict modes of the tool-axis check off
    holderPathCheckResetState,  // message flag, cutter-body switch, fixed axis, mode, extra lift
    holderToolCheckResetState,  // no refusal of the tilted-tool check remembered
    holderAvoidResetState,      // try-to-avoid flag and the last accepted axis height
    contactLiftResetState,      // the lift settings back to their defaults
    collObjectResetState,
    extLibResetState,  // the Z-boundary frame handed to the external library
    // Z-level slicing
    zpathResetState, zpathFileResetState,
    zpathFilletResetState,  // the fillet's search cursors
    spiralResetState,       // the tool-check switch of the spiral transitions
    arczResetState,
    offs3dWalkResetState,  // the walker's step search back to the specified one
    dropNetResetState,     // both slope tolerances back to 0.01
    roughGougeResetState,
    stepOptRunReset,  // flat-face flags, block counter and a stale plane-boundary file
    gridBndResetState,
    stepOptOldResetState,  // the older flat finder's heights, block counter and append flag
    // pocketing engine
    pockRunReset, layerResetState, pockStackResetState, pockGeometryResetState,
    contOffsetResetState,   // the offset's observer, plain marking and working copy
    isectRelateResetState,  // the circle filter of the relation tests back on
    ccpRecordReset,  // the nested pocket runs of this run start from the pocket record at load
    ccpResetState,
    ccpRestResetState,  // the collected-pocket counter and the rest tolerance and reference circle
    axcpRecordReset,    // likewise the axis-parallel pocket record and its run's report flags
    meanPathResetState,
    ctreeResetState,  // the nesting tree and its element blocks are freed
    linkSearchResetState, ringLoopsResetState, ringSettingsResetState, ringLinkerResetState,
    tangentLinkResetState, pockGroupingResetState, ringCornerResetState, ringCutResetState,
    ringOpenResetState, pockOpenEntryResetState,
    loopScratchResetState,  // the kept offset buffer sets are freed
    flineResetState,        // the corridor fits' keep-start flag
    // machining cycles
    cyc3dResetState, ruppRecordResetState, ruppResetState, levelPocketResetState,
    levelOutResetState,  // the same-Z collector's chain is freed
    zmilResetState, roughMainResetState, roughSetupResetState,
    roughControlResetState,  // also uninstalls the drop model of the gouge check
    roughGridResetState, roughRegionResetState, roughEmitResetState, rough5xResetState,
    rough5xRefusalResetState,   // no pose noted for a refusal, no refusal sent
    rough5xProgressResetState,  // no toolpath's share in work, no progress hook
    stockModelResetState, approachResetState, emitRegionResetState,
    linkQueriesResetState,    // the real holder queries of the links again
    emitMacroSendResetState,  // the real link move again
    retractLinkResetState,    // contact tests of the link ends off, quad link angle step 0
    linkOptResetState,        // search breadth, lower bound and level tolerance
    zfinResetState,           // the finishing's engine settings, blocks and technology record
    bndSettingsResetState,    // the boundary settings the finishing stores
    zmilOutlineResetState,    // the end point of the last outline element written
    // five-axis control
    tiltDriverResetState,       // no current tilt record, continuity distance back to 1.5
    tiltAutoResetState,         // height grid, run memory, C window and near distance
    connectSpliceResetState,    // the segment tilt off
    connectSegmentsResetState,  // the number of segments last reported unknown
    syncLineResetState,         // the sync lines of the last run are freed
    avoidAngleResetState,       // search step 0.005, angle check on, no fit start or keep-end
    avoidHeadResetState,        // end conditions, tilt band, vertical try and the mode messages
    tiltOffsetResetState, axisSmoothResetState,  // problem-dump call counter, equal-axes tolerance
    tiltCurvesResetState, tiltContourResetState, tiltContourRulesResetState,  // runs lean again
    tiltModesDirectResetState, tiltModeCRangeResetState,  // modes 8, 9 and 11 forget earlier jobs
};

// What no run puts back, each to its value at load: the test seams (work limits lowered, oracle
// switches turned, hooks planted between two steps, an allocation failure planted) and the
// settings a run keeps or never sets (the exchange lexer's method trace). A run leaves them alone:
// a test sets a limit around a whole run, and a host's setting outlives its runs.
constexpr RunResetFn kSeamResets[] = {
    // framework
    memResetState,                    // no planted allocation failure, the failure count from 0
    xchgLexResetState,                // the method trace on, no lexical error
    parFileResetState,                // the loader's faults, entry places and loaded source
    [] { parTestSetTime(nullptr); },  // the parameter dump's header shows the clock's time again
    [] { msgSendPendingWarnings(nullptr); },  // no warning of a skipped source held for an output
    // the run's inputs: the runner begins them where a run starts to read its sources (before
    // this run-start reset, which the cycle's init calls once they are read) and releases them at
    // the run's end; a run that a test left unended keeps none for the next, nor the count hook
    platInputsResetState, [] { platSetRunFolderMkdirHookForTest(nullptr); },
    [] { platSetAppendPieceHookForTest(nullptr); }, [] { platLibSetCheckedHookForTest(nullptr); },
    [] { runFolderSetMadeHookForTest(nullptr); },
    // geometry
    geoDebugResetState,  // the debug switch undecided: decided once per process otherwise
    // surface model, tool and collision
    [] { holderToolSetShortcuts(1); }, [] { machLimitSetEntryForTest(nullptr); },
    // Z-level slicing
    [] { stepOptSetSliceFn(nullptr); },  // the flat-area finder's own slice and outline writer
    [] { stepOptSetWriteFn(nullptr); },
    // pocketing engine
    [] { contOffsetSetDenseLimit(0); },   // the offset's crossing limit back to the full one
    [] { isectSetPlainTrace(0); },        // the trace through its index again
    [] { ringSetMaxIterations(0); },      // the rings' work limit back to the full one
    [] { ringTestFailBorrowAt(0); },      // no scratch borrow fails
    [] { loopScratchTestFailAt(0); },     // nor any offset buffer set's
    [] { ringCutSetMaxMergeRounds(0); },  // the self-merge's limit back to the full one
    [] { ringRestSetCellBudget(0); },     // the rest regions' cell budget back to the full one
    [] { pockLevelSetObserver(nullptr); },
    // machining cycles
    [] { stockLowBoundSetPlane(true); },  // the lowest cross-section's plane in the stock bound
    [] { roughSetControl(nullptr); },     // the roughing's own controller, no entry probe
    [] { roughSetEntryProbe(nullptr); },
    [] { roughSetRegionFn(nullptr); },  // the roughing's own region, pocket steps and emission
    [] { roughSetPocketOps(nullptr); }, [] { roughSetRunEmitFn(nullptr); },
    [] { roughSetSliceFn(nullptr); },  // the level slice and the output's closing of its own
    [] { roughSetFinishFn(nullptr); }, [] { roughSetBoundaryDump(0); },
    [] { roughPassOverLevelForTest(0); },  // no level passed over
    [] { rough5xSetAdviceObserver(nullptr); }, rough5xAdviceResetCpu,
    // the approach builder's two switches, which a run's settings set and only their setters
    // clear (a Z-optimised finishing run left the contour ramps following the path's own heights)
    [] { approachSetRampFlag(0); }, [] { approachSetStraightRetract(0); },
    // five-axis control
    avoidConeResetState,  // no planted cone body, the tree walk on
};

}  // namespace

void cyc3dResetRunState(CycleRecord* running) {
  if (running != nullptr) {
    for (const RecordReset& row : kRecordResets) {
      if (row.record() == running) row.reset();
    }
  }
  for (RunResetFn reset : kModuleResets) reset();
}

void cyc3dResetRecords() {
  for (const RecordReset& row : kRecordResets) row.reset();
}

void cyc3dResetAtLoad() {
  // The seams first: the run-state resets take their marks from what the seams' resets leave.
  // A run judges its memory messages by the failed allocations counted since its marks (the
  // messages' and the pocket engine's); marks taken before the count went back to 0 stood above
  // every failure of the next run, which then read as a step failed for no cause (3003, 3044).
  for (RunResetFn reset : kSeamResets) reset();
  cyc3dResetRecords();
  cyc3dResetRunState(nullptr);
  // Each record's failed run, status word and stop request: an option parse forgets them when a
  // run starts, but a test that reads a record without one saw the last test's run. On load the
  // status is 0, the host's word is no stop and no record's run has failed: a record of the host's
  // own (one on the stack of a test, say) that failed and ended leaves its address in the failed
  // runs, where a later record at that address read as failed before any run of its own.
  cycRunFailClearAll();
  for (const RecordReset& row : kRecordResets) {
    CycleRecord* record = row.record();
    record->status = 0;
    record->signal = 0;
  }
}
