// phase_runner.h - running a cycle: the argument vector's options, loading the parameter sources,
// the phases with their framework messages, and the clean-up. The host entry and the nested
// pocket runs of the roughing both run a cycle through cycParseOptions and then cycRun.
#pragma once

#include "framework/cycle.h"

// Run codes of cycRun.
enum CycRunCode : int {
  kRunOk = 0,
  kRunVersionFailed = 11,
  kRunHelpFailed = 12,
  kRunParametersFailed = 13,
  kRunAlgorithmFailed = 14,
  kRunLayersFailed = 15,
  kRunOptionDFailed = 16,
  kRunReadParamsFailed = 21,
  kRunPrepareFailed = 22,
  kRunComputeFailed = 23,
  kRunFinishFailed = 24,
  kRunEndFailed = 31,  // all computing phases succeeded but the end phase failed
  // A C++ exception (no memory, mostly) ended the run within a phase or the runner: the status
  // word says failed (a stop keeps its own), the run's layers are freed, the end phase is not run.
  kRunNoMemory = -1,
};

// Completes the record from its parents and, unless inheritOnly is 1, parses argv (argc entries;
// a null argv counts as none, null entries are skipped) and loads the parameter sources.
// Options: -S<name> source, -M<n>, -PCF / -POF output mode, -IPC<n>, and the single letters
// -V -? -P -A -Y -D; a bare "?" makes a help-only run; anything else is a positional argument.
// Without an information option and without -S the run shows version and help.
// Returns 1 ready to run; 0 when a framework version differs along the parent chain (nothing
// changed) or loading the source failed (the record is cleaned up).
int cycParseOptions(CycleRecord* cycle, char** argv, int argc, int inheritOnly);

// Runs the phases of a parsed record and cleans up. Returns a CycRunCode. No exception leaves
// it: one that ends a phase ends the run with kRunNoMemory. A computing run whose phases all
// succeeded checks the files it read once more before its end phase writes the end records: one
// written again in place since its open (platInputsChanged) fails the run there (message 1001
// "<key> <file>: " kPlatChangedWhy, the status word failed; the run code stays kRunOk, as for the
// end phase's own late failures).
int cycRun(CycleRecord* cycle) noexcept;

// Frees what a run owns: positional arguments, source name, parameter list and ".CFG" entries,
// between framework messages 411 and 419. The layer list is the end phase's.
void cycCleanup(CycleRecord* cycle);

// The number given with -IPC in the last parse (kept, no further effect).
int cycIpcValue();

// Test seam: the -IPC value back to 0, as at load.
void runnerResetState();
