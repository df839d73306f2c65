// run_reset.h - the run-start reset of the 3D cycles: one place that puts the running record's
// blocks, the global parameter block and every module's run state back to their values at load,
// so that no job leaks into the next. Within a run each module keeps its state as it likes.
#pragma once

#include "framework/cycle.h"

// Resets the record being run, when it is one of the 3D chain's records, to its load values (its
// texts freed, its cycle code back), then the run state of every module of the list in
// run_reset.cpp: the global parameter block with its write flags, the number precision, the
// message level, the configuration and parameter-file readers, the coordinate systems, the
// temporary names, the mesh frame and scale, the surface model and its loaders, the collision
// counters, the 3D output, the geometry dumps, the POF read-back, the slicing, pocketing (offset
// and relation tests among them) and arc recognition switches, the error table's switches. The
// common 3D cycle's init calls it first (installed by cyclesInstallHooks); the library's own
// record's init calls it too. running may be null (modules only).
void cyc3dResetRunState(CycleRecord* running);

// Every static record of the 3D chain back to its load values, as cyc3dResetRunState does for
// the record being run: a program that runs several records one after another (the test
// programs, before each test) starts each from the blocks at load, whichever ran last.
void cyc3dResetRecords();

// The whole library's state back as at load: the rows of kSeamResets in run_reset.cpp, what no
// run puts back because a run never sets it or must keep it (the work limits and oracle switches
// a test lowers or turns, the hooks planted between two steps, a planted allocation failure and
// the count of failed allocations, the exchange lexer's method trace, the loader's faults and
// source, the approach builder's switches), then every static record of the 3D chain
// (cyc3dResetRecords) and every module's run state (cyc3dResetRunState), whose marks (the count
// of failed allocations a run's memory messages are judged from) are so taken from the count as
// at load, and each record's failed run and stop request. The test
// programs call it before every test, so that no test's verdict hangs on the tests before it.
// scripts/check-resets.py checks that every module state of src/ is reached from these lists.
void cyc3dResetAtLoad();
